#include "tarn/base/TarnBpCommonKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

#include "tarn/base/TarnBpKeyMaterial.h"

namespace {

constexpr unsigned long kBlockLength = 16;

unsigned long PaddedLength(unsigned long length) {
    return kBlockLength * (length / kBlockLength + 1);
}

// A prepared context with the initial vector set.
TarnBpCipherContext WithIv(TarnBpCipherContext context, const CTarnBpInitialVector& iv,
                           bool encrypt) {
    if (!context || !EVP_CipherInit_ex2(context.get(), nullptr, nullptr, iv.GetHandle(),
                                        encrypt ? 1 : 0, nullptr)) {
        return nullptr;
    }
    return context;
}

// The count of PKCS#7 padding bytes at the end of `block`, or 0 when the
// padding is malformed; the check takes the same time for every padding.
unsigned long PaddingLength(const unsigned char* block) {
    const unsigned char pad = block[kBlockLength - 1];
    unsigned char bad = static_cast<unsigned char>((pad == 0) | (pad > kBlockLength));
    for (unsigned long i = 0; i < kBlockLength; ++i) {
        // Bytes within the padding must equal it.
        const unsigned char inPadding = static_cast<unsigned char>(kBlockLength - i <= pad);
        bad |= static_cast<unsigned char>(inPadding & (block[i] != pad));
    }
    return bad ? 0 : pad;
}

}  // namespace

int TarnBpCommonKeyEncode(const unsigned char* in, unsigned long inLength,
                          const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv,
                          unsigned char* out, unsigned long& outLength) {
    if (inLength > static_cast<unsigned long>(INT_MAX) - kBlockLength) return 0;
    if (!in && !out) {
        outLength = PaddedLength(inLength);
        return 1;
    }
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    if (!material || !iv.GetHandle() || !out || (!in && inLength > 0)) return 0;
    TarnBpCipherContext context = WithIv(material->BlobEncrypt(), iv, true);
    int updated = 0;
    int finished = 0;
    if (!context ||
        !EVP_EncryptUpdate(context.get(), out, &updated, in, static_cast<int>(inLength)) ||
        !EVP_EncryptFinal_ex(context.get(), out + updated, &finished)) {
        return 0;
    }
    outLength = static_cast<unsigned long>(updated + finished);
    return 1;
}

int TarnBpCommonKeyDecode(const unsigned char* in, unsigned long inLength,
                          const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv,
                          unsigned char* out, unsigned long& outLength) {
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    if (!material || !iv.GetHandle() || !in || !out || inLength == 0 ||
        inLength % kBlockLength != 0 || inLength > static_cast<unsigned long>(INT_MAX)) {
        return 0;
    }
    // Without OpenSSL's padding the output never exceeds the input, and the
    // padding is checked here.
    TarnBpCipherContext context = WithIv(material->BlobDecrypt(), iv, false);
    int updated = 0;
    if (!context || !EVP_CIPHER_CTX_set_padding(context.get(), 0) ||
        !EVP_DecryptUpdate(context.get(), out, &updated, in, static_cast<int>(inLength)) ||
        static_cast<unsigned long>(updated) != inLength) {
        return 0;
    }
    const unsigned long padding = PaddingLength(out + inLength - kBlockLength);
    if (padding == 0) {
        OPENSSL_cleanse(out, inLength);
        return 0;
    }
    outLength = inLength - padding;
    return 1;
}
