/*
 * Checks that the byte codec maps the 256 byte values one to one, that decoding undoes encoding,
 * and that three sample mappings keep their values.
 */
#include "tarn/codec/TarnCodec.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(CTarnCodec, EnCodeIsAPermutationThatDeCodeUndoes) {
    const CTarnCodec codec;
    std::set<unsigned char> images;
    int unchanged = 0;
    for (int value = 0; value < 256; ++value) {
        const unsigned char byte = static_cast<unsigned char>(value);
        const unsigned char encoded = codec.EnCode(byte);
        images.insert(encoded);
        if (encoded == byte) ++unchanged;
        EXPECT_EQ(codec.DeCode(encoded), byte) << value;
    }
    // 256 distinct images from 256 inputs mean that no two bytes share a code.
    EXPECT_EQ(images.size(), 256u);
    EXPECT_LT(unchanged, 4) << "the codec must actually change the bytes";
}

TEST(CTarnCodec, MappingIsFixed) {
    // Stored BLOBs hold these bytes; the mapping must never change.
    const CTarnCodec codec;
    EXPECT_EQ(codec.EnCode(0x00), 0x5B);
    EXPECT_EQ(codec.EnCode(0x01), 0x02);
    EXPECT_EQ(codec.EnCode(0xFF), 0xB4);
}

}  // namespace
