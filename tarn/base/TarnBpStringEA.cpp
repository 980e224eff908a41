#include "tarn/base/TarnBpString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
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
constexpr std::size_t kKeyStreamChunk = 64 * kBlockLength;

// The length of the whole cipher blocks that cover `length` bytes.
constexpr std::size_t BlocksLength(std::size_t length) {
    return (length + kBlockLength - 1) / kBlockLength * kBlockLength;
}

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
    // encryption and decryption are the same. The key stream is the
    // encryption, under the context keyed once in ECB, of the counter blocks
    // nonce | 32-bit big-endian block number from 0: one update a chunk, and
    // no re-initialisation per value. A CString's length keeps the block
    // number below 2^32.
    bool ApplyKeyStream(const unsigned char* nonce, const unsigned char* in, std::size_t length,
                        unsigned char* out) {
        if (!m_contexts) return false;
        EVP_CIPHER_CTX* const cipher = m_contexts->cipher.get();
        unsigned char counters[kKeyStreamChunk];
        unsigned char stream[kKeyStreamChunk];
        std::uint32_t block = 0;
        bool ok = true;
        for (std::size_t done = 0; ok && done < length; done += kKeyStreamChunk) {
            const std::size_t count = std::min(kKeyStreamChunk, length - done);
            const std::size_t blocksLength = BlocksLength(count);
            for (std::size_t at = 0; at < blocksLength; at += kBlockLength, ++block) {
                std::memcpy(counters + at, nonce, kNonceLength);
                counters[at + 12] = static_cast<unsigned char>(block >> 24);
                counters[at + 13] = static_cast<unsigned char>(block >> 16);
                counters[at + 14] = static_cast<unsigned char>(block >> 8);
                counters[at + 15] = static_cast<unsigned char>(block);
            }
            int written = 0;
            ok = EVP_EncryptUpdate(cipher, stream, &written, counters,
                                   static_cast<int>(blocksLength)) == 1 &&
                 static_cast<std::size_t>(written) == blocksLength;
            if (!ok) break;
            for (std::size_t i = 0; i < count; ++i) {
                out[done + i] = static_cast<unsigned char>(in[done + i] ^ stream[i]);
            }
        }
        OPENSSL_cleanse(stream, std::min(kKeyStreamChunk, BlocksLength(length)));
        return Succeeded(ok);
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
