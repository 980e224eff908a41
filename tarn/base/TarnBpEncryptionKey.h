// A 256-bit key held through one pointer-sized handle to immutable,
// reference-counted key material; copies share the material, which is wiped
// when its last holder goes. A key may be used by several threads at once, and
// its copies may live in different threads; one key object is assigned or
// destroyed by one thread at a time, while no other uses it.
#ifndef TARN_BASE_TARNBPENCRYPTIONKEY_H_
#define TARN_BASE_TARNBPENCRYPTIONKEY_H_

class CTarnBpEncryptionKey {
  public:
    CTarnBpEncryptionKey() = default;  // empty
    CTarnBpEncryptionKey(const CTarnBpEncryptionKey& other);
    CTarnBpEncryptionKey(CTarnBpEncryptionKey&& other) noexcept;
    CTarnBpEncryptionKey& operator=(const CTarnBpEncryptionKey& other);
    CTarnBpEncryptionKey& operator=(CTarnBpEncryptionKey&& other) noexcept;
    ~CTarnBpEncryptionKey();

    void* GetHandle() const { return m_handle; }          // null for an empty key
    bool IsEmpty() const { return m_handle == nullptr; }  // true for a key without material

  private:
    friend class TarnBpKeyMaterial;  // creates keys and reads their material
    // Takes over material made by TarnBpKeyMaterial (one reference).
    explicit CTarnBpEncryptionKey(void* handle) : m_handle(handle) {}

    void* m_handle = nullptr;
};

// 32 bytes from the operating system's random source. Non-zero on success.
int TarnBpGenerateEncryptionKey(CTarnBpEncryptionKey& key);
// Exactly 32 bytes, else 0 and `key` untouched.
int TarnBpCreateEncryptionKey(const unsigned char* bytes, unsigned long length,
                              CTarnBpEncryptionKey& key);
// scrypt (N 2^15, r 8, p 1) of the passphrase to 32 bytes; salt of at least 16
// bytes, else 0 and `key` untouched.
int TarnBpDeriveEncryptionKey(const char* passphrase, const unsigned char* salt,
                              unsigned long saltLength, CTarnBpEncryptionKey& key);
// First byte of an HMAC of the key under a fixed label; 0 for an empty key.
unsigned char TarnBpEncryptionKeyId(const CTarnBpEncryptionKey& key);

#endif  // TARN_BASE_TARNBPENCRYPTIONKEY_H_
