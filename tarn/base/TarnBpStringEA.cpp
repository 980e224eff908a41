#include "tarn/base/TarnBpString.h"

#include <nettle/ctr.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "tarn/base/TarnBpBase64.h"
#include "tarn/base/TarnBpKeyMaterial.h"
#include "tarn/base/TarnBpScratchBytes.h"

// An EA value is the base64 text of
//   version (1) | key id (1) | nonce (12) | tag (4) | ciphertext
// where the ciphertext is AES-256-CTR under the string subkey, counting from
// the nonce followed by a zero 32-bit block counter, and the tag is the first
// four bytes of HMAC-SHA256 under the MAC subkey over version, key id, nonce
// and ciphertext (encrypt-then-MAC).
namespace {

constexpr unsigned char kVersion = 0x01;
constexpr std::size_t kNonceLength = TarnBpNonceBatch::kNonceLength;
constexpr std::size_t kTagLength = 4;
constexpr std::size_t kIdOffset = 1;
constexpr std::size_t kNonceOffset = 2;
constexpr std::size_t kTagOffset = kNonceOffset + kNonceLength;
constexpr std::size_t kHeaderLength = kTagOffset + kTagLength;  // 18 bytes of overhead
constexpr std::size_t kBlockLength = 16;

// The block cipher of the key stream for Nettle's CTR mode: AES-256 under an
// OpenSSL context keyed once in ECB, which encrypts whole blocks only.
struct KeyStreamCipher {
    EVP_CIPHER_CTX* context;
    bool ok;

    static void Encrypt(const void* self, std::size_t length, std::uint8_t* dst,
                        const std::uint8_t* src) {
        auto* cipher = static_cast<KeyStreamCipher*>(const_cast<void*>(self));
        int written = 0;
        cipher->ok =
            cipher->ok &&
            EVP_EncryptUpdate(cipher->context, dst, &written, src, static_cast<int>(length)) == 1 &&
            static_cast<std::size_t>(written) == length;
    }
};

// A key's string contexts, borrowed for one operation and given back after
// it, unless an OpenSSL step failed and left them in a state not to reuse.
class BorrowedContexts {
  public:
    explicit BorrowedContexts(const TarnBpKeyMaterial& material)
        : m_material(material), m_contexts(material.BorrowStringContexts()) {}
    ~BorrowedContexts() {
        if (m_contexts && !m_failed) m_material.GiveBackStringContexts(std::move(m_contexts));
    }
    BorrowedContexts(const BorrowedContexts&) = delete;
    BorrowedContexts& operator=(const BorrowedContexts&) = delete;

    // AES-256-CTR over `length` bytes, in place when `in` is `out`;
    // encryption and decryption are the same. Nettle's CTR mode counts from
    // the nonce and a zero 32-bit block counter, and hands the counter blocks
    // in runs to AES under the context keyed once in ECB: no cipher
    // re-initialisation per value.
    bool ApplyKeyStream(const unsigned char* nonce, const unsigned char* in, std::size_t length,
                        unsigned char* out) {
        if (!m_contexts) return false;
        KeyStreamCipher cipher{m_contexts->cipher.get(), true};
        unsigned char counter[kBlockLength] = {};
        std::memcpy(counter, nonce, kNonceLength);
        ctr_crypt(&cipher, &KeyStreamCipher::Encrypt, kBlockLength, counter, length, out, in);
        return Succeeded(cipher.ok);
    }

    // A fresh nonce for an encryption; a failed draw leaves the contexts
    // sound.
    bool DrawNonce(unsigned char* nonce) { return m_contexts && m_contexts->nonces.Next(nonce); }

    // The tag of a value of `length` bytes: over everything before the tag
    // and the ciphertext after it.
    bool ComputeTag(const unsigned char* value, std::size_t length, unsigned char* tag) {
        if (!m_contexts) return false;
        unsigned char mac[TarnBpHmacSha256::kLength];
        m_material.StringMac().Compute(m_contexts->macWork, value, kTagOffset,
                                       value + kHeaderLength, length - kHeaderLength, mac);
        std::memcpy(tag, mac, kTagLength);
        OPENSSL_cleanse(mac, sizeof(mac));
        return true;
    }

  private:
    bool Succeeded(bool ok) {
        if (!ok) m_failed = true;
        return ok;
    }

    const TarnBpKeyMaterial& m_material;
    TarnBpStringContextsPtr m_contexts;
    bool m_failed = false;
};

// The run of an EA text when the whole text is well formed and long enough
// for a value.
bool ValueRun(const CString& text, tarnbase::Base64Run& run) {
    run = tarnbase::Base64WellFormedRun(text.GetString(), text.str().size());
    return run.textLength == text.str().size() && run.byteLength >= kHeaderLength;
}

}  // namespace

int TarnBpStringEncodeEA(const CString& text, const CTarnBpEncryptionKey& key, CString& out) {
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    const std::string& plain = text.str();
    // The base64 text must fit a CString too.
    if (!material || plain.size() > static_cast<std::size_t>(INT_MAX) / 4 * 3 - kHeaderLength) {
        return 0;
    }
    const std::size_t valueLength = kHeaderLength + plain.size();
    tarnbase::ScratchBytes value(valueLength, tarnbase::ScratchBytes::kPublic);  // ciphertext only
    unsigned char* const bytes = value.data();
    bytes[0] = kVersion;
    bytes[kIdOffset] = material->KeyId();
    BorrowedContexts contexts(*material);
    if (!contexts.DrawNonce(bytes + kNonceOffset) ||
        !contexts.ApplyKeyStream(bytes + kNonceOffset,
                                 reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                                 bytes + kHeaderLength) ||
        !contexts.ComputeTag(bytes, valueLength, bytes + kTagOffset)) {
        return 0;
    }
    const std::size_t textLength = tarnbase::Base64TextLength(valueLength);
    tarnbase::ScratchBytes encoded(textLength + 1, tarnbase::ScratchBytes::kPublic);
    tarnbase::Base64EncodeTo(bytes, valueLength, encoded.chars());
    out.SetString(encoded.chars(), static_cast<int>(textLength));
    return 1;
}

// The value is decoded apart and decrypted in place, so that `out` is written
// only once everything checked out.
int TarnBpStringDecodeEA(const CString& text, const CTarnBpEncryptionKey& key, CString& out) {
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    tarnbase::Base64Run run;
    if (!material || !ValueRun(text, run)) return 0;
    tarnbase::ScratchBytes value(run.textLength / 4 * 3, tarnbase::ScratchBytes::kSecret);
    unsigned char* const bytes = value.data();
    // A differing key id already proves a wrong key; the tag decides otherwise.
    if (!tarnbase::Base64DecodeRun(text.GetString(), run, bytes) || bytes[0] != kVersion ||
        bytes[kIdOffset] != material->KeyId()) {
        return 0;
    }
    BorrowedContexts contexts(*material);
    unsigned char tag[kTagLength];
    const std::size_t plainLength = run.byteLength - kHeaderLength;
    if (!contexts.ComputeTag(bytes, run.byteLength, tag) ||
        CRYPTO_memcmp(tag, bytes + kTagOffset, kTagLength) != 0 ||
        !contexts.ApplyKeyStream(bytes + kNonceOffset, bytes + kHeaderLength, plainLength,
                                 bytes + kHeaderLength)) {
        return 0;
    }
    out.SetString(reinterpret_cast<const char*>(bytes + kHeaderLength),
                  static_cast<int>(plainLength));
    return 1;
}

// Only the first group is decoded: it holds the version and the key id.
int TarnBpStringKeyIdEA(const CString& text, unsigned char& id) {
    tarnbase::Base64Run run;
    if (!ValueRun(text, run)) return 0;
    tarnbase::Base64Run firstGroup;
    firstGroup.textLength = 4;
    firstGroup.byteLength = 3;
    unsigned char head[3];
    if (!tarnbase::Base64DecodeRun(text.GetString(), firstGroup, head) || head[0] != kVersion) {
        return 0;
    }
    id = head[kIdOffset];
    return 1;
}
