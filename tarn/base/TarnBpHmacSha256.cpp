#include "tarn/base/TarnBpHmacSha256.h"

#include <openssl/crypto.h>

#include <utility>

namespace {

constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5c;

// A SHA-256 state that has hashed the key, zero-padded to a block, with every
// byte XORed with `pad`.
TarnBpDigestContext PaddedKeyState(EVP_MD* sha256, const unsigned char* key, std::size_t length,
                                   unsigned char pad) {
    unsigned char block[TarnBpHmacSha256::kMaxKeyLength];
    for (std::size_t i = 0; i < sizeof(block); ++i) {
        block[i] = static_cast<unsigned char>((i < length ? key[i] : 0) ^ pad);
    }
    TarnBpDigestContext state(EVP_MD_CTX_new());
    const bool ok = state && EVP_DigestInit_ex2(state.get(), sha256, nullptr) == 1 &&
                    EVP_DigestUpdate(state.get(), block, sizeof(block)) == 1;
    OPENSSL_cleanse(block, sizeof(block));
    return ok ? std::move(state) : nullptr;
}

}  // namespace

bool TarnBpHmacSha256::Key(EVP_MD* sha256, const unsigned char* key, std::size_t length) {
    if (!sha256 || length > kMaxKeyLength) return false;
    m_inner = PaddedKeyState(sha256, key, length, kInnerPad);
    m_outer = PaddedKeyState(sha256, key, length, kOuterPad);
    return m_inner && m_outer;
}

bool TarnBpHmacSha256::Compute(EVP_MD_CTX* work, const unsigned char* first,
                               std::size_t firstLength, const unsigned char* second,
                               std::size_t secondLength, unsigned char* mac) const {
    unsigned char inner[kLength];
    unsigned int innerLength = 0;
    unsigned int macLength = 0;
    const bool ok = EVP_MD_CTX_copy_ex(work, m_inner.get()) == 1 &&
                    EVP_DigestUpdate(work, first, firstLength) == 1 &&
                    EVP_DigestUpdate(work, second, secondLength) == 1 &&
                    EVP_DigestFinal_ex(work, inner, &innerLength) == 1 && innerLength == kLength &&
                    EVP_MD_CTX_copy_ex(work, m_outer.get()) == 1 &&
                    EVP_DigestUpdate(work, inner, kLength) == 1 &&
                    EVP_DigestFinal_ex(work, mac, &macLength) == 1 && macLength == kLength;
    OPENSSL_cleanse(inner, sizeof(inner));
    return ok;
}
