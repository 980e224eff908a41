// The cipher of TarnBpCommonKeyEncode and TarnBpCommonKeyDecode for the many
// units of one value, all under one key and one initial vector: a single
// context, keyed once, so that a unit costs no context of its own. Every unit
// still stands alone, as if from the initial vector. Freeing the context
// wipes the key schedule it holds. Used by one thread at a time; private to
// the project's libraries.
#ifndef TARN_BASE_TARNBPCOMMONKEYCIPHER_H_
#define TARN_BASE_TARNBPCOMMONKEYCIPHER_H_

#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpInitialVector.h"

struct evp_cipher_ctx_st;

class CTarnBpCommonKeyCipher {
  public:
    CTarnBpCommonKeyCipher() = default;
    ~CTarnBpCommonKeyCipher();
    CTarnBpCommonKeyCipher(const CTarnBpCommonKeyCipher&) = delete;
    CTarnBpCommonKeyCipher& operator=(const CTarnBpCommonKeyCipher&) = delete;

    // Prepares one direction under `key` with the bytes of `iv`; 0 on an
    // empty key or initial vector, or when memory runs out.
    int Init(const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv, bool encrypt);
    // One unit, with the sizes and failures of TarnBpCommonKeyEncode and
    // TarnBpCommonKeyDecode (sizes are never queried here); 0 unless prepared
    // for that direction. `out` may be `in`.
    int Encode(const unsigned char* in, unsigned long inLength, unsigned char* out,
               unsigned long& outLength);
    int Decode(const unsigned char* in, unsigned long inLength, unsigned char* out,
               unsigned long& outLength);

  private:
    bool Restart();  // back to the initial vector

    evp_cipher_ctx_st* m_context = nullptr;
    bool m_encrypt = false;
    unsigned char m_iv[CTarnBpInitialVector::IVLength] = {};
    // Decoding: the cipher block the context goes on from, while it is known.
    unsigned char m_chain[CTarnBpInitialVector::IVLength] = {};
    bool m_chained = false;
};

#endif  // TARN_BASE_TARNBPCOMMONKEYCIPHER_H_
