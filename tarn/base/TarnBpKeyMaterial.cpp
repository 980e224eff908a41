/*
 * Turns 32 key bytes into keyed OpenSSL contexts and hands out copies of them. MakeKey creates the
 * material and Prepare fills it, key id and subkeys first and then the contexts, before the handle
 * is assigned. After that only the reference count and the idle slots change, both atomic, so the
 * const methods can run on several threads. BLOB callers get a new copy per call, while string
 * callers borrow a pair and return it for reuse.
 */
#include "tarn/base/TarnBpKeyMaterial.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>

#include <cstring>
#include <new>
#include <utility>

namespace {

// HKDF labels: one subkey per purpose, so that no key serves two.
constexpr char kStringCipherLabel[] = "TarnBase string cipher v1";
constexpr char kStringMacLabel[] = "TarnBase string MAC v1";
constexpr char kBlobCipherLabel[] = "TarnBase BLOB cipher v1";
// The HMAC key under which the key id is computed.
constexpr char kKeyIdLabel[] = "TarnBase key id v1";

// Key bytes on the stack, wiped when they go out of scope.
class WipedBytes {
  public:
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { OPENSSL_cleanse(m_bytes, sizeof(m_bytes)); }
    unsigned char* data() { return m_bytes; }

  private:
    unsigned char m_bytes[TarnBpKeyMaterial::kKeyLength];
};

// HKDF without a salt: the label goes in as the info input, so changing a label changes its
// subkey, and values stored under the old one no longer decrypt.
bool DeriveSubkey(const unsigned char* key, const char* label, unsigned char* subkey) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!context) return false;
    char digest[] = OSSL_DIGEST_NAME_SHA2_256;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key),
                                          TarnBpKeyMaterial::kKeyLength),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label),
                                          std::strlen(label)),
        OSSL_PARAM_construct_end()};
    const bool ok = EVP_KDF_derive(context, subkey, TarnBpKeyMaterial::kKeyLength, params) == 1;
    EVP_KDF_CTX_free(context);
    return ok;
}

// The id is the first byte of an HMAC with the key as its message, so about one in 256 unrelated
// keys shares it: equal ids do not prove equal keys.
bool ComputeKeyId(const unsigned char* key, unsigned char& id) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t macLength = 0;
    if (!EVP_Q_mac(nullptr, OSSL_MAC_NAME_HMAC, nullptr, OSSL_DIGEST_NAME_SHA2_256, nullptr,
                   kKeyIdLabel, sizeof(kKeyIdLabel) - 1, key, TarnBpKeyMaterial::kKeyLength, mac,
                   sizeof(mac), &macLength)) {
        return false;
    }
    id = mac[0];
    return true;
}

// The cipher is fetched once here; the contexts keyed with it and their
// copies keep it.
TarnBpCipherContext KeyedCipher(const char* name, const unsigned char* key, bool encrypt) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    TarnBpCipherContext context(cipher ? EVP_CIPHER_CTX_new() : nullptr);
    // No IV is given here, so a copy of a CBC context needs one set before it processes data.
    const bool ok = context && EVP_CipherInit_ex2(context.get(), cipher, key, nullptr,
                                                  encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_free(cipher);
    return ok ? std::move(context) : nullptr;
}

TarnBpCipherContext CopyOf(const TarnBpCipherContext& prepared) {
    TarnBpCipherContext copy(EVP_CIPHER_CTX_new());
    if (!copy || !EVP_CIPHER_CTX_copy(copy.get(), prepared.get())) return nullptr;
    return copy;
}

}  // namespace

bool TarnBpKeyMaterial::MakeKey(const unsigned char* bytes, CTarnBpEncryptionKey& key) {
    TarnBpKeyMaterial* material = new (std::nothrow) TarnBpKeyMaterial();
    if (!material) return false;
    if (!material->Prepare(bytes)) {
        // The count starts at 1, so this Release deletes the half-prepared material.
        material->Release();
        return false;
    }
    key = CTarnBpEncryptionKey(material);
    return true;
}

TarnBpKeyMaterial::~TarnBpKeyMaterial() {
    for (auto& slot : m_idleString) delete slot.load(std::memory_order_relaxed);
}

const TarnBpKeyMaterial* TarnBpKeyMaterial::Of(const CTarnBpEncryptionKey& key) {
    return static_cast<const TarnBpKeyMaterial*>(key.GetHandle());
}

bool TarnBpKeyMaterial::Prepare(const unsigned char* bytes) {
    WipedBytes stringCipherKey;
    WipedBytes stringMacKey;
    WipedBytes blobCipherKey;
    if (!ComputeKeyId(bytes, m_keyId) ||
        !DeriveSubkey(bytes, kStringCipherLabel, stringCipherKey.data()) ||
        !DeriveSubkey(bytes, kStringMacLabel, stringMacKey.data()) ||
        !DeriveSubkey(bytes, kBlobCipherLabel, blobCipherKey.data())) {
        return false;
    }
    // CTR mode runs the block cipher forwards for decryption too, so strings need one context
    // where CBC needs one per direction.
    m_stringCipher = KeyedCipher("AES-256-ECB", stringCipherKey.data(), true);
    m_blobEncrypt = KeyedCipher("AES-256-CBC", blobCipherKey.data(), true);
    m_blobDecrypt = KeyedCipher("AES-256-CBC", blobCipherKey.data(), false);
    return m_stringMac.Key(stringMacKey.data(), kKeyLength) && m_stringCipher && m_blobEncrypt &&
           m_blobDecrypt;
}

// Relaxed is enough: the caller already holds a reference, so the count cannot reach zero
// meanwhile.
void TarnBpKeyMaterial::AddRef() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }

void TarnBpKeyMaterial::Release() const {
    // fetch_sub returns the old count: of two holders, the first to release gets 2 and the second
    // gets 1 and deletes. Acquire-release makes the other holders' last uses visible before the
    // delete.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

TarnBpCipherContext TarnBpKeyMaterial::StringCipher() const { return CopyOf(m_stringCipher); }

// Acquire and release pair up, so that a borrower sees the contexts as the
// thread that gave them back left them.
TarnBpStringContextsPtr TarnBpKeyMaterial::BorrowStringContexts() const {
    for (auto& slot : m_idleString) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        // Another thread may have emptied the slot since the load; exchange then yields null and
        // the scan goes on.
        if (TarnBpStringContexts* idle = slot.exchange(nullptr, std::memory_order_acquire)) {
            return TarnBpStringContextsPtr(idle);
        }
    }
    TarnBpStringContextsPtr fresh(new (std::nothrow) TarnBpStringContexts());
    if (!fresh) return nullptr;
    fresh->cipher = StringCipher();
    if (!fresh->cipher) return nullptr;
    return fresh;
}

// With every slot taken, the pair is freed as `contexts` goes.
void TarnBpKeyMaterial::GiveBackStringContexts(TarnBpStringContextsPtr contexts) const {
    for (auto& slot : m_idleString) {
        // Reset for each slot, because a failed compare writes the pointer it found into this
        // variable; carried over, it would keep the next empty slot from matching.
        TarnBpStringContexts* empty = nullptr;
        if (slot.compare_exchange_strong(empty, contexts.get(), std::memory_order_release,
                                         std::memory_order_relaxed)) {
            // The slot owns the pair now and another thread may already be using it, so this
            // pointer must let go without deleting.
            contexts.release();
            return;
        }
    }
}

TarnBpCipherContext TarnBpKeyMaterial::BlobEncrypt() const { return CopyOf(m_blobEncrypt); }

TarnBpCipherContext TarnBpKeyMaterial::BlobDecrypt() const { return CopyOf(m_blobDecrypt); }
