#include "tarn/codec/TarnCodec.h"

// An affine map modulo 256 with an odd multiplier is a permutation of the
// bytes; 167 * 23 = 3841 = 15 * 256 + 1, so 23 is the inverse multiplier.
namespace {
constexpr unsigned kMultiplier = 167;
constexpr unsigned kInverseMultiplier = 23;
constexpr unsigned kOffset = 0x5B;
}  // namespace

unsigned char CTarnCodec::EnCode(unsigned char byte) const {
    return static_cast<unsigned char>((byte * kMultiplier + kOffset) & 0xFF);
}

unsigned char CTarnCodec::DeCode(unsigned char byte) const {
    return static_cast<unsigned char>(((byte + 256 - kOffset) * kInverseMultiplier) & 0xFF);
}
