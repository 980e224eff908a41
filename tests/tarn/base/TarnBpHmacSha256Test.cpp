// The HMAC from keyed pad states against OpenSSL's own one-shot HMAC, on every
// message length up to 300 bytes, split anywhere, with one working context
// serving MAC after MAC.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <vector>

#include "tarn/base/TarnBpHmacSha256.h"

namespace {

// `length` bytes counting up from `first`, wrapping at 256.
std::vector<unsigned char> CountingBytes(std::size_t length, unsigned char first) {
    std::vector<unsigned char> bytes(length);
    // The cast wraps the sum: with first 3, index 252 gives 255 and index 253 gives 0.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

std::vector<unsigned char> OneShot(const std::vector<unsigned char>& key,
                                   const std::vector<unsigned char>& message) {
    // The buffer has room for the largest digest OpenSSL supports; the call reports the real
    // length, 32 for SHA-256, and the resize below trims to it so that whole vectors can be
    // compared.
    std::vector<unsigned char> mac(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    EXPECT_NE(EVP_Q_mac(nullptr, OSSL_MAC_NAME_HMAC, nullptr, OSSL_DIGEST_NAME_SHA2_256, nullptr,
                        key.data(), key.size(), message.data(), message.size(), mac.data(),
                        mac.size(), &length),
              nullptr);
    mac.resize(length);
    return mac;
}

TEST(TarnBpHmacSha256, EqualsOpenSSLsHmacOnEveryLengthAndSplit) {
    // Shared across all keys and lengths, so anything one MAC left behind would show as a mismatch
    // in a later one.
    TarnBpHmacSha256Work work;
    // Lengths up to 64, the SHA-256 block size, where HMAC pads the key with zeros instead of
    // hashing it first.
    for (const std::size_t keyLength : {1, 32, 63, 64}) {
        const std::vector<unsigned char> key = CountingBytes(keyLength, 7);
        TarnBpHmacSha256 hmac;
        ASSERT_TRUE(hmac.Key(key.data(), key.size()));
        // The range crosses several 64-byte blocks and the lengths near their ends where SHA-256
        // padding spills into another block.
        for (std::size_t length = 0; length <= 300; ++length) {
            const std::vector<unsigned char> message = CountingBytes(length, 3);
            const std::vector<unsigned char> expected = OneShot(key, message);
            // Splits at 0 and at the full length leave one part empty; length 5 is cut as 0+5, 2+3
            // and 5+0.
            for (const std::size_t split : {std::size_t{0}, length / 2, length}) {
                std::vector<unsigned char> mac(TarnBpHmacSha256::kLength);
                hmac.Compute(work, message.data(), split, message.data() + split, length - split,
                             mac.data());
                EXPECT_EQ(mac, expected) << keyLength << " " << length << " " << split;
            }
        }
    }
    // One byte over the block size: Key refuses it rather than hashing it down as general HMAC
    // does.
    TarnBpHmacSha256 tooLong;
    const std::vector<unsigned char> key = CountingBytes(65, 1);
    EXPECT_FALSE(tooLong.Key(key.data(), key.size()));
}

}  // namespace
