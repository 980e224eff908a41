// The key pair a connection carries: the key that decrypts what is read and the
// key that encrypts what is written. Copies of one pair may serve connections
// in several threads at once; each copy is used by one thread at a time.
#ifndef VESKDBACCESS_VESKDBAENCRYPTIONKEY_H_
#define VESKDBACCESS_VESKDBAENCRYPTIONKEY_H_

#include "tarn/base/TarnBpEncryptionKey.h"

class CVeskDBAEncryptionKey {
  public:
    // No key: encrypted texts can be neither read nor written, and a TnENEA_
    // BLOB is written in the keyless format, which hides nothing.
    CVeskDBAEncryptionKey();
    CVeskDBAEncryptionKey(const CTarnBpEncryptionKey& key);  // NOLINT: one key for both
    // Reads under `decodeKey` and writes under `encodeKey`, as a key rotation does.
    CVeskDBAEncryptionKey(const CTarnBpEncryptionKey& decodeKey,
                          const CTarnBpEncryptionKey& encodeKey);
    CVeskDBAEncryptionKey(const CVeskDBAEncryptionKey& other);
    CVeskDBAEncryptionKey(CVeskDBAEncryptionKey&& other) noexcept;
    CVeskDBAEncryptionKey& operator=(const CVeskDBAEncryptionKey& other);
    CVeskDBAEncryptionKey& operator=(CVeskDBAEncryptionKey&& other) noexcept;
    ~CVeskDBAEncryptionKey();

    int IsNull() const;  // 1 when both keys are empty

    CTarnBpEncryptionKey m_DecodeKey;  // decrypts what is read
    CTarnBpEncryptionKey m_EncodeKey;  // encrypts what is written
};

#endif  // VESKDBACCESS_VESKDBAENCRYPTIONKEY_H_
