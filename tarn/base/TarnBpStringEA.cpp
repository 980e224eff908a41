#include "tarn/base/TarnBpString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <string>

#include "tarn/base/TarnBpBase64.h"
#include "tarn/base/TarnBpKeyMaterial.h"

// An EA value is the base64 text of
//   version (1) | key id (1) | nonce (12) | tag (4) | ciphertext
// where the ciphertext is AES-256-CTR under the string subkey, counting from
// the nonce followed by a zero 32-bit block counter, and the tag is the first
// four bytes of HMAC-SHA256 under the MAC subkey over version, key id, nonce
// and ciphertext (encrypt-then-MAC).
namespace {

constexpr unsigned char kVersion = 0x01;
constexpr std::size_t kNonceLength = 12;
constexpr std::size_t kTagLength = 4;
constexpr std::size_t kIdOffset = 1;
constexpr std::size_t kNonceOffset = 2;
constexpr std::size_t kTagOffset = kNonceOffset + kNonceLength;
constexpr std::size_t kHeaderLength = kTagOffset + kTagLength;  // 18 bytes of overhead

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

// AES-256-CTR over `length` bytes; encryption and decryption are the same.
bool ApplyKeyStream(const TarnBpKeyMaterial& material, const unsigned char* nonce,
                    const unsigned char* in, std::size_t length, unsigned char* out) {
    unsigned char counterBlock[16] = {};
    std::memcpy(counterBlock, nonce, kNonceLength);
    TarnBpCipherContext context = material.StringCipher();
    if (!context ||
        !EVP_CipherInit_ex2(context.get(), nullptr, nullptr, counterBlock, 1, nullptr)) {
        return false;
    }
    // CTR is a stream mode: one update delivers every byte. Lengths stay below
    // INT_MAX because a CString's do.
    int written = 0;
    return length == 0 ||
           (EVP_CipherUpdate(context.get(), out, &written, in, static_cast<int>(length)) == 1 &&
            static_cast<std::size_t>(written) == length);
}

// The tag over everything before it and the ciphertext after it.
bool ComputeTag(const TarnBpKeyMaterial& material, const unsigned char* value, std::size_t length,
                unsigned char* tag) {
    TarnBpMacContext context = material.StringMac();
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t macLength = 0;
    const bool ok = context && EVP_MAC_update(context.get(), value, kTagOffset) &&
                    EVP_MAC_update(context.get(), value + kHeaderLength, length - kHeaderLength) &&
                    EVP_MAC_final(context.get(), mac, &macLength, sizeof(mac)) &&
                    macLength >= kTagLength;
    if (ok) std::memcpy(tag, mac, kTagLength);
    OPENSSL_cleanse(mac, sizeof(mac));
    return ok;
}

// The raw value of an EA text, or false when the text is not well-formed.
bool DecodeValue(const CString& text, std::string& value) {
    bool whole = false;
    value = tarnbase::Base64Decode(text.GetString(), text.str().size(), whole);
    return whole && value.size() >= kHeaderLength && Bytes(value)[0] == kVersion;
}

}  // namespace

int TarnBpStringEncodeEA(const CString& text, const CTarnBpEncryptionKey& key, CString& out) {
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    const std::string& plain = text.str();
    // The base64 text must fit a CString too.
    if (!material || plain.size() > static_cast<std::size_t>(INT_MAX) / 4 * 3 - kHeaderLength) {
        return 0;
    }
    std::string value(kHeaderLength + plain.size(), '\0');
    unsigned char* const bytes = Bytes(value);
    bytes[0] = kVersion;
    bytes[kIdOffset] = material->KeyId();
    if (RAND_bytes(bytes + kNonceOffset, kNonceLength) != 1 ||
        !ApplyKeyStream(*material, bytes + kNonceOffset, Bytes(plain), plain.size(),
                        bytes + kHeaderLength) ||
        !ComputeTag(*material, bytes, value.size(), bytes + kTagOffset)) {
        return 0;
    }
    const std::string encoded = tarnbase::Base64Encode(bytes, value.size());
    out = CString(encoded.data(), static_cast<int>(encoded.size()));
    return 1;
}

int TarnBpStringDecodeEA(const CString& text, const CTarnBpEncryptionKey& key, CString& out) {
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    std::string value;
    if (!material || !DecodeValue(text, value)) return 0;
    const unsigned char* const bytes = Bytes(value);
    unsigned char tag[kTagLength];
    // A differing key id already proves a wrong key; the tag decides otherwise.
    if (bytes[kIdOffset] != material->KeyId() || !ComputeTag(*material, bytes, value.size(), tag) ||
        CRYPTO_memcmp(tag, bytes + kTagOffset, kTagLength) != 0) {
        return 0;
    }
    std::string plain(value.size() - kHeaderLength, '\0');
    if (!ApplyKeyStream(*material, bytes + kNonceOffset, bytes + kHeaderLength, plain.size(),
                        Bytes(plain))) {
        return 0;
    }
    out = CString(plain.data(), static_cast<int>(plain.size()));
    return 1;
}

int TarnBpStringKeyIdEA(const CString& text, unsigned char& id) {
    std::string value;
    if (!DecodeValue(text, value)) return 0;
    id = Bytes(value)[kIdOffset];
    return 1;
}
