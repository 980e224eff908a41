/*
 * Creates keys from random bytes, given bytes or a passphrase, and manages the references that key
 * objects hold on shared key material. All three ways end in TarnBpKeyMaterial::MakeKey, which
 * assigns the key only on success, so a failure leaves the caller's key as it was. Each non-empty
 * key object owns exactly one reference: copying adds one, moving passes it on, and destruction
 * drops it.
 */
#include "tarn/base/TarnBpEncryptionKey.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstring>

#include "tarn/base/TarnBpKeyMaterial.h"

namespace {

// scrypt cost: N 2^15, r 8, p 1 needs 128 * r * N = 32 MiB, above OpenSSL's
// default memory limit, so the limit is raised to twice that.
constexpr std::uint64_t kScryptN = 1u << 15;
constexpr std::uint64_t kScryptR = 8;
constexpr std::uint64_t kScryptP = 1;
// 2 * 128 * 8 * 32768 bytes, which is 64 MiB.
constexpr std::uint64_t kScryptMaxMemory = 2 * 128 * kScryptR * kScryptN;
constexpr unsigned long kMinSaltLength = 16;

void ReleaseHandle(void* handle) {
    if (handle) static_cast<const TarnBpKeyMaterial*>(handle)->Release();
}

// Builds a key from bytes that are wiped here whatever the outcome.
int MakeKeyAndWipe(unsigned char* bytes, CTarnBpEncryptionKey& key) {
    const bool ok = TarnBpKeyMaterial::MakeKey(bytes, key);
    // OPENSSL_cleanse is used because a compiler may drop a memset of memory that is not read
    // again.
    OPENSSL_cleanse(bytes, TarnBpKeyMaterial::kKeyLength);
    return ok ? 1 : 0;
}

}  // namespace

CTarnBpEncryptionKey::CTarnBpEncryptionKey(const CTarnBpEncryptionKey& other)
    : m_handle(other.m_handle) {
    if (m_handle) static_cast<const TarnBpKeyMaterial*>(m_handle)->AddRef();
}

CTarnBpEncryptionKey::CTarnBpEncryptionKey(CTarnBpEncryptionKey&& other) noexcept
    : m_handle(other.m_handle) {
    // The reference has moved here; were the source not emptied, both destructors would release
    // it.
    other.m_handle = nullptr;
}

CTarnBpEncryptionKey& CTarnBpEncryptionKey::operator=(const CTarnBpEncryptionKey& other) {
    // The new reference is taken before the old one is dropped. On self-assignment of the last
    // holder, the reverse order would delete the material and then keep a pointer to it.
    if (other.m_handle) static_cast<const TarnBpKeyMaterial*>(other.m_handle)->AddRef();
    ReleaseHandle(m_handle);
    m_handle = other.m_handle;
    return *this;
}

CTarnBpEncryptionKey& CTarnBpEncryptionKey::operator=(CTarnBpEncryptionKey&& other) noexcept {
    // Without this test, a self-move would release the material and leave the key empty.
    if (this != &other) {
        ReleaseHandle(m_handle);
        m_handle = other.m_handle;
        other.m_handle = nullptr;
    }
    return *this;
}

CTarnBpEncryptionKey::~CTarnBpEncryptionKey() { ReleaseHandle(m_handle); }

int TarnBpGenerateEncryptionKey(CTarnBpEncryptionKey& key) {
    unsigned char bytes[TarnBpKeyMaterial::kKeyLength];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        OPENSSL_cleanse(bytes, sizeof(bytes));
        return 0;
    }
    return MakeKeyAndWipe(bytes, key);
}

int TarnBpCreateEncryptionKey(const unsigned char* bytes, unsigned long length,
                              CTarnBpEncryptionKey& key) {
    if (!bytes || length != TarnBpKeyMaterial::kKeyLength) return 0;
    // These bytes belong to the caller and are const, so wiping them is left to the caller.
    return TarnBpKeyMaterial::MakeKey(bytes, key) ? 1 : 0;
}

int TarnBpDeriveEncryptionKey(const char* passphrase, const unsigned char* salt,
                              unsigned long saltLength, CTarnBpEncryptionKey& key) {
    if (!passphrase || !salt || saltLength < kMinSaltLength) return 0;
    unsigned char bytes[TarnBpKeyMaterial::kKeyLength];
    // strlen ends the passphrase at its first NUL. The same passphrase and salt give the same key
    // again, so the salt has to be kept.
    if (EVP_PBE_scrypt(passphrase, std::strlen(passphrase), salt, saltLength, kScryptN, kScryptR,
                       kScryptP, kScryptMaxMemory, bytes, sizeof(bytes)) != 1) {
        OPENSSL_cleanse(bytes, sizeof(bytes));
        return 0;
    }
    return MakeKeyAndWipe(bytes, key);
}

unsigned char TarnBpEncryptionKeyId(const CTarnBpEncryptionKey& key) {
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    // A real key can also have the id 0, so only IsEmpty tells whether a key is empty.
    return material ? material->KeyId() : 0;
}
