// The immutable, reference-counted material behind a CTarnBpEncryptionKey
// handle: from the 32 key bytes HKDF-SHA256 derives one subkey per purpose,
// which live on only inside cipher contexts and HMAC states keyed once at
// creation.
// Every operation works on copies of the prepared contexts, so the key
// schedule is never rebuilt and one material serves several threads at once;
// the string operations borrow their copies from a set that the material
// keeps idle between calls and frees with itself. The key bytes themselves
// are wiped as soon as the contexts hold them.
#ifndef TARN_BASE_TARNBPKEYMATERIAL_H_
#define TARN_BASE_TARNBPKEYMATERIAL_H_

#include <openssl/evp.h>

#include <atomic>
#include <cstddef>
#include <memory>

#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpHmacSha256.h"
#include "tarn/base/TarnBpNonceBatch.h"

// Frees an OpenSSL context; the providers wipe key state as they free it.
struct TarnBpCipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using TarnBpCipherContext = std::unique_ptr<EVP_CIPHER_CTX, TarnBpCipherContextFree>;

// What one string encryption or decryption works in: AES-256-ECB keyed with
// the string subkey, a work state for the HMAC under the string MAC subkey,
// and the nonces of its encryptions.
struct TarnBpStringContexts {
    TarnBpCipherContext cipher;
    TarnBpHmacSha256Work macWork;
    TarnBpNonceBatch nonces;
};
using TarnBpStringContextsPtr = std::unique_ptr<TarnBpStringContexts>;

class TarnBpKeyMaterial {
  public:
    static constexpr std::size_t kKeyLength = 32;

    // A key holding material made from `bytes` (kKeyLength of them); false
    // when OpenSSL fails, and `key` is then untouched.
    static bool MakeKey(const unsigned char* bytes, CTarnBpEncryptionKey& key);
    // The material of a key, or null for an empty key.
    static const TarnBpKeyMaterial* Of(const CTarnBpEncryptionKey& key);

    TarnBpKeyMaterial(const TarnBpKeyMaterial&) = delete;
    TarnBpKeyMaterial& operator=(const TarnBpKeyMaterial&) = delete;

    void AddRef() const;
    void Release() const;  // deletes the material with the last reference

    unsigned char KeyId() const { return m_keyId; }
    // HMAC-SHA256 under the string MAC subkey.
    const TarnBpHmacSha256& StringMac() const { return m_stringMac; }
    // Fresh copies of the prepared contexts (null when memory runs out):
    // AES-256-ECB under the string subkey, the block cipher of the strings'
    // CTR key stream; AES-256-CBC under the BLOB subkey, still without an IV.
    TarnBpCipherContext StringCipher() const;
    TarnBpCipherContext BlobEncrypt() const;
    TarnBpCipherContext BlobDecrypt() const;

    // String contexts for one operation, from any thread: a pair that an
    // earlier operation gave back, else fresh copies (null when memory runs
    // out). The borrower alone uses them until it gives them back; a pair in
    // an unknown state must be freed instead.
    TarnBpStringContextsPtr BorrowStringContexts() const;
    void GiveBackStringContexts(TarnBpStringContextsPtr contexts) const;

  private:
    // Idle pairs kept at most: as many threads as this use one key at once
    // without copying contexts.
    static constexpr std::size_t kIdleStringContexts = 8;

    TarnBpKeyMaterial() = default;
    ~TarnBpKeyMaterial();
    bool Prepare(const unsigned char* bytes);

    mutable std::atomic<unsigned long> m_refCount{1};
    unsigned char m_keyId = 0;
    TarnBpCipherContext m_stringCipher;
    TarnBpHmacSha256 m_stringMac;
    TarnBpCipherContext m_blobEncrypt;
    TarnBpCipherContext m_blobDecrypt;
    mutable std::atomic<TarnBpStringContexts*> m_idleString[kIdleStringContexts] = {};
};

#endif  // TARN_BASE_TARNBPKEYMATERIAL_H_
