// AES-256-CBC with PKCS#7 padding under a key's BLOB subkey; each call stands
// alone. r plain bytes encrypt to 16 * (r / 16 + 1) bytes, so 1023 give 1024.
#ifndef TARN_BASE_TARNBPCOMMONKEY_H_
#define TARN_BASE_TARNBPCOMMONKEY_H_

#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpInitialVector.h"

// With null input and null output the encoder stores the size only and
// returns 1, whatever the key and initial vector. Otherwise 0 on an empty key
// or an empty initial vector. `out` must hold the padded size when encoding
// and `inLength` bytes when decoding; the decoder also fails on a length that
// is not a positive multiple of 16 or on bad padding.
int TarnBpCommonKeyEncode(const unsigned char* in, unsigned long inLength,
                          const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv,
                          unsigned char* out, unsigned long& outLength);
int TarnBpCommonKeyDecode(const unsigned char* in, unsigned long inLength,
                          const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv,
                          unsigned char* out, unsigned long& outLength);

#endif  // TARN_BASE_TARNBPCOMMONKEY_H_
