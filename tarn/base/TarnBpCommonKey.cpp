/*
 * Encrypts or decrypts one buffer per call. Each call prepares a cipher object of its own for one
 * direction and drops it on return, so nothing carries over to the next call.
 */
#include "tarn/base/TarnBpCommonKey.h"

#include <climits>

#include "tarn/base/TarnBpCommonKeyCipher.h"

namespace {

constexpr unsigned long kBlockLength = 16;

}  // namespace

int TarnBpCommonKeyEncode(const unsigned char* in, unsigned long inLength,
                          const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv,
                          unsigned char* out, unsigned long& outLength) {
    // Keeps the padded length within the int that OpenSSL takes; for decoding, the cipher's Decode
    // checks the length.
    if (inLength > static_cast<unsigned long>(INT_MAX) - kBlockLength) return 0;
    if (!in && !out) {
        // Padding adds 1 to 16 bytes, so 15 bytes give 16, but 16 give 32.
        outLength = kBlockLength * (inLength / kBlockLength + 1);
        return 1;
    }
    CTarnBpCommonKeyCipher cipher;
    return cipher.Init(key, iv, true) && cipher.Encode(in, inLength, out, outLength) ? 1 : 0;
}

int TarnBpCommonKeyDecode(const unsigned char* in, unsigned long inLength,
                          const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv,
                          unsigned char* out, unsigned long& outLength) {
    CTarnBpCommonKeyCipher cipher;
    return cipher.Init(key, iv, false) && cipher.Decode(in, inLength, out, outLength) ? 1 : 0;
}
