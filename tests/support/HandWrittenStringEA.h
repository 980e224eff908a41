// TarnBase's encrypted strings written out on OpenSSL alone, from the format
// and not from TarnBase: base64 of version 1, key id, 12-byte nonce, 4-byte
// tag and the AES-256-CTR ciphertext (counting from the nonce and a zero
// 32-bit block counter); the tag is the first four bytes of HMAC-SHA256 over
// all but itself. Subkeys and key id come from the 32 key bytes under
// TarnBase's labels, and the contexts are keyed once. The benchmarks' floor
// and the tests' reference.
#ifndef TESTS_SUPPORT_HANDWRITTENSTRINGEA_H_
#define TESTS_SUPPORT_HANDWRITTENSTRINGEA_H_

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>
#include <string>

namespace handwritten {

inline unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

// Base64 as OpenSSL's block decoder takes it, into `bytes`, reused. The
// decoder counts the padding as zero bytes.
inline bool DecodeBase64(const unsigned char* text, int length, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(length) / 4 * 3);
    const int written = EVP_DecodeBlock(Bytes(bytes), text, length);
    if (written < 0) return false;
    int padding = 0;
    while (padding < 2 && padding < length && text[length - 1 - padding] == '=') ++padding;
    if (written < padding) return false;
    bytes.resize(static_cast<std::size_t>(written - padding));
    return true;
}

inline std::string EncodeBase64(const std::string& bytes) {
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written =
        EVP_EncodeBlock(Bytes(text), reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

// Base64 exactly as the encoder writes it for some bytes, which go to
// `bytes`: no other text is well formed.
inline bool DecodeCanonicalBase64(const std::string& text, std::string& bytes) {
    return text.size() % 4 == 0 &&
           DecodeBase64(reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()), bytes) &&
           EncodeBase64(bytes) == text;
}

class StringEA {
  public:
    static constexpr std::size_t kHeaderLength = 18;
    static constexpr std::size_t kTagOffset = 14;

    explicit StringEA(const unsigned char* key) {
        unsigned char cipherKey[32];
        unsigned char macKey[32];
        m_ok = Derive(key, "TarnBase string cipher v1", cipherKey) &&
               Derive(key, "TarnBase string MAC v1", macKey) && KeyCipher(cipherKey) &&
               KeyMac(macKey) && ComputeKeyId(key);
        OPENSSL_cleanse(cipherKey, sizeof cipherKey);
        OPENSSL_cleanse(macKey, sizeof macKey);
    }
    ~StringEA() {
        EVP_CIPHER_CTX_free(m_cipher);
        EVP_MAC_CTX_free(m_mac);
    }
    StringEA(const StringEA&) = delete;
    StringEA& operator=(const StringEA&) = delete;

    // False when OpenSSL could not key the contexts.
    bool ok() const { return m_ok; }
    unsigned char keyId() const { return m_keyId; }

    // The plain text of a stored text, in `plain`, reused; false when it is no
    // value under this key.
    bool Decrypt(const unsigned char* text, int length, std::string& plain) {
        if (!DecodeBase64(text, length, m_value) || m_value.size() < kHeaderLength ||
            m_value[0] != 1 || static_cast<unsigned char>(m_value[1]) != m_keyId) {
            return false;
        }
        unsigned char tag[4];
        if (!Tag(m_value, tag) || CRYPTO_memcmp(tag, m_value.data() + kTagOffset, 4) != 0) {
            return false;
        }
        const unsigned char* const value = Bytes(m_value);
        const std::size_t size = m_value.size() - kHeaderLength;
        unsigned char counter[16] = {};
        std::memcpy(counter, value + 2, 12);
        plain.resize(size);
        int written = 0;
        return EVP_CipherInit_ex2(m_cipher, nullptr, nullptr, counter, 1, nullptr) == 1 &&
               (size == 0 ||
                (EVP_CipherUpdate(m_cipher, Bytes(plain), &written, value + kHeaderLength,
                                  static_cast<int>(size)) == 1 &&
                 static_cast<std::size_t>(written) == size));
    }

    // Writes the tag of a raw value (of kHeaderLength bytes at least) into it.
    bool Seal(std::string& value) {
        unsigned char tag[4];
        if (!Tag(value, tag)) return false;
        std::memcpy(Bytes(value) + kTagOffset, tag, sizeof tag);
        return true;
    }

  private:
    static bool Derive(const unsigned char* key, const char* label, unsigned char* subkey) {
        EVP_KDF* hkdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
        EVP_KDF_CTX* context = hkdf ? EVP_KDF_CTX_new(hkdf) : nullptr;
        EVP_KDF_free(hkdf);
        if (!context) return false;
        char digest[] = OSSL_DIGEST_NAME_SHA2_256;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key),
                                              32),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label),
                                              std::strlen(label)),
            OSSL_PARAM_construct_end()};
        const bool ok = EVP_KDF_derive(context, subkey, 32, params) == 1;
        EVP_KDF_CTX_free(context);
        return ok;
    }

    bool KeyCipher(const unsigned char* key) {
        m_cipher = EVP_CIPHER_CTX_new();
        return m_cipher &&
               EVP_CipherInit_ex2(m_cipher, EVP_aes_256_ctr(), key, nullptr, 1, nullptr) == 1;
    }

    bool KeyMac(const unsigned char* key) {
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        m_mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        EVP_MAC_free(hmac);
        char digest[] = OSSL_DIGEST_NAME_SHA2_256;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        return m_mac && EVP_MAC_init(m_mac, key, 32, params) == 1;
    }

    bool ComputeKeyId(const unsigned char* key) {
        static const char kIdLabel[] = "TarnBase key id v1";
        unsigned char id[EVP_MAX_MD_SIZE];
        std::size_t idLength = 0;
        if (!EVP_Q_mac(nullptr, OSSL_MAC_NAME_HMAC, nullptr, OSSL_DIGEST_NAME_SHA2_256, nullptr,
                       kIdLabel, sizeof kIdLabel - 1, key, 32, id, sizeof id, &idLength)) {
            return false;
        }
        m_keyId = id[0];
        return true;
    }

    bool Tag(const std::string& value, unsigned char* tag) {
        const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(value.data());
        unsigned char mac[EVP_MAX_MD_SIZE];
        std::size_t macLength = 0;
        if (EVP_MAC_init(m_mac, nullptr, 0, nullptr) != 1 ||
            EVP_MAC_update(m_mac, bytes, kTagOffset) != 1 ||
            EVP_MAC_update(m_mac, bytes + kHeaderLength, value.size() - kHeaderLength) != 1 ||
            EVP_MAC_final(m_mac, mac, &macLength, sizeof mac) != 1) {
            return false;
        }
        std::memcpy(tag, mac, 4);
        return true;
    }

    bool m_ok = false;
    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    unsigned char m_keyId = 0;
    std::string m_value;  // reused from value to value
};

}  // namespace handwritten

#endif  // TESTS_SUPPORT_HANDWRITTENSTRINGEA_H_
