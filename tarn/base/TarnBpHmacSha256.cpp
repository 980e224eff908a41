/*
 * Keying absorbs one padded 64-byte block into each of two saved states and every MAC resumes from
 * copies of them, so Key must succeed before Compute and must not overlap with it.
 */
#include "tarn/base/TarnBpHmacSha256.h"

#include <openssl/crypto.h>

namespace {

constexpr unsigned char kInnerPad = 0x36;
constexpr unsigned char kOuterPad = 0x5c;

// The SHA-256 state that has hashed the key, zero-padded to a block, with
// every byte XORed with `pad`.
void PaddedKeyState(const unsigned char* key, std::size_t length, unsigned char pad,
                    sha256_ctx& state) {
    unsigned char block[TarnBpHmacSha256::kMaxKeyLength];
    for (std::size_t i = 0; i < sizeof(block); ++i) {
        // With a 32-byte key, bytes 0 to 31 mix key and pad, and bytes 32 to 63 are the pad value
        // itself.
        block[i] = static_cast<unsigned char>((i < length ? key[i] : 0) ^ pad);
    }
    sha256_init(&state);
    sha256_update(&state, sizeof(block), block);
    OPENSSL_cleanse(block, sizeof(block));
}

}  // namespace

TarnBpHmacSha256Work::~TarnBpHmacSha256Work() { OPENSSL_cleanse(&m_state, sizeof(m_state)); }

TarnBpHmacSha256::~TarnBpHmacSha256() {
    OPENSSL_cleanse(&m_inner, sizeof(m_inner));
    OPENSSL_cleanse(&m_outer, sizeof(m_outer));
}

bool TarnBpHmacSha256::Key(const unsigned char* key, std::size_t length) {
    // Checked before either state changes, so a refused key leaves the earlier keying in force; 64
    // bytes still pass.
    if (length > kMaxKeyLength) return false;
    PaddedKeyState(key, length, kInnerPad, m_inner);
    PaddedKeyState(key, length, kOuterPad, m_outer);
    return true;
}

void TarnBpHmacSha256::Compute(TarnBpHmacSha256Work& work, const unsigned char* first,
                               std::size_t firstLength, const unsigned char* second,
                               std::size_t secondLength, unsigned char* mac) const {
    unsigned char inner[kLength];
    sha256_ctx& state = work.m_state;
    // The copy discards whatever the previous MAC left in the work state.
    state = m_inner;
    // No boundary is hashed between the parts: "ab" with "c" gives the same MAC as "a" with "bc".
    sha256_update(&state, firstLength, first);
    sha256_update(&state, secondLength, second);
    sha256_digest(&state, kLength, inner);
    state = m_outer;
    sha256_update(&state, kLength, inner);
    sha256_digest(&state, kLength, mac);
    OPENSSL_cleanse(inner, sizeof(inner));
}
