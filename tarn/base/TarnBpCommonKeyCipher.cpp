#include "tarn/base/TarnBpCommonKeyCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

#include "tarn/base/TarnBpKeyMaterial.h"

namespace {

constexpr unsigned long kBlockLength = 16;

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

CTarnBpCommonKeyCipher::~CTarnBpCommonKeyCipher() { EVP_CIPHER_CTX_free(m_context); }

int CTarnBpCommonKeyCipher::Init(const CTarnBpEncryptionKey& key, const CTarnBpInitialVector& iv,
                                 bool encrypt) {
    const TarnBpKeyMaterial* material = TarnBpKeyMaterial::Of(key);
    if (!material || !iv.GetHandle()) return 0;
    TarnBpCipherContext context = encrypt ? material->BlobEncrypt() : material->BlobDecrypt();
    // Without OpenSSL's padding the output never exceeds the input, and
    // Decode checks the padding itself; the setting outlives every restart.
    if (!context || (!encrypt && !EVP_CIPHER_CTX_set_padding(context.get(), 0))) return 0;
    EVP_CIPHER_CTX_free(m_context);
    m_context = context.release();
    m_encrypt = encrypt;
    std::memcpy(m_iv, iv.GetHandle(), sizeof m_iv);
    return Restart() ? 1 : 0;
}

bool CTarnBpCommonKeyCipher::Restart() {
    m_chained = false;
    if (EVP_CipherInit_ex2(m_context, nullptr, nullptr, m_iv, m_encrypt ? 1 : 0, nullptr) != 1) {
        return false;
    }
    std::memcpy(m_chain, m_iv, sizeof m_chain);
    m_chained = true;
    return true;
}

int CTarnBpCommonKeyCipher::Encode(const unsigned char* in, unsigned long inLength,
                                   unsigned char* out, unsigned long& outLength) {
    if (!m_context || !m_encrypt || !out || (!in && inLength > 0) ||
        inLength > static_cast<unsigned long>(INT_MAX) - kBlockLength) {
        return 0;
    }
    int updated = 0;
    int finished = 0;
    // A unit ends with EVP_EncryptFinal_ex, after which the context must be
    // set up again.
    if (!Restart() ||
        !EVP_EncryptUpdate(m_context, out, &updated, in, static_cast<int>(inLength)) ||
        !EVP_EncryptFinal_ex(m_context, out + updated, &finished)) {
        return 0;
    }
    outLength = static_cast<unsigned long>(updated + finished);
    return 1;
}

// Setting the initial vector again costs more than decrypting a unit, so
// the context goes on from the unit before: as CBC decrypts every block with
// the cipher block before it, that changes only the first block of the unit,
// which is put right with the block chained from and the initial vector.
int CTarnBpCommonKeyCipher::Decode(const unsigned char* in, unsigned long inLength,
                                   unsigned char* out, unsigned long& outLength) {
    if (!m_context || m_encrypt || !in || !out || inLength == 0 || inLength % kBlockLength != 0 ||
        inLength > static_cast<unsigned long>(INT_MAX)) {
        return 0;
    }
    if (!m_chained && !Restart()) return 0;
    unsigned char chainedFrom[kBlockLength];
    std::memcpy(chainedFrom, m_chain, kBlockLength);
    // Taken before a decryption in place overwrites it.
    std::memcpy(m_chain, in + inLength - kBlockLength, kBlockLength);
    int updated = 0;
    if (!EVP_DecryptUpdate(m_context, out, &updated, in, static_cast<int>(inLength)) ||
        static_cast<unsigned long>(updated) != inLength) {
        m_chained = false;
        return 0;
    }
    for (unsigned long i = 0; i < kBlockLength; ++i) out[i] ^= chainedFrom[i] ^ m_iv[i];
    const unsigned long padding = PaddingLength(out + inLength - kBlockLength);
    if (padding == 0) {
        OPENSSL_cleanse(out, inLength);
        return 0;
    }
    outLength = inLength - padding;
    return 1;
}
