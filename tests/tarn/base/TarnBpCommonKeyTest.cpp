/*
 * Exercises the encryption of values of up to 1023 bytes under a key and an initial vector,
 * through the one-call functions and through the cipher object that serves several units. The
 * fixture holds a fixed key, vector and plain text, and its Encrypt gives the expected block for a
 * leading part of that text. The tests cover sizes and padding, the query for the size alone,
 * wrong keys, refused arguments and the agreement of the cipher object with the functions. The
 * last test decrypts a stored block, so that a change in the stored form is noticed.
 */
#include "tarn/base/TarnBpCommonKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tarn/base/TarnBpCommonKeyCipher.h"

namespace {

class CommonKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsigned char bytes[32];
        for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(0x40 + i);
        ASSERT_EQ(TarnBpCreateEncryptionKey(bytes, 32, m_key), 1);
        unsigned char iv[16];
        for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(0xA0 + i);
        m_iv.Copy(iv);  // fixed, so that every run sees the same blocks
        // Neighbouring bytes differ by 31 modulo 256, so the text repeats only after 256 bytes and
        // shifted output would show.
        for (int i = 0; i < 1023; ++i) m_plain[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    // Encrypts the first `length` plain bytes into a fresh 1024-byte block.
    std::vector<unsigned char> Encrypt(unsigned long length) {
        std::vector<unsigned char> block(1024);
        unsigned long written = 0;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(TarnBpCommonKeyEncode(m_plain, length, m_key, m_iv, block.data(), written), 1);
        block.resize(written);
        return block;
    }

    CTarnBpEncryptionKey m_key;
    CTarnBpInitialVector m_iv;
    unsigned char m_plain[1023];
};

TEST_F(CommonKeyTest, SizesMatchTheSizeQueryAndRoundTrip) {
    // The lengths sit on both sides of the block limits: 15 gives 16 bytes, 16 already gives 32,
    // 1007 gives 1008, and 1008 to 1023 give 1024.
    const unsigned long kLengths[] = {0, 1, 15, 16, 17, 500, 1007, 1008, 1022, 1023};
    for (const unsigned long length : kLengths) {
        unsigned long queried = 0;
        // With input and output both null the call only reports the size that the encryption would
        // need.
        EXPECT_EQ(TarnBpCommonKeyEncode(nullptr, length, m_key, m_iv, nullptr, queried), 1);
        // Padding is added even after a full block, so the size is always larger than the length:
        // 500 gives 16 * (31 + 1) = 512.
        EXPECT_EQ(queried, 16 * (length / 16 + 1)) << length;
        EXPECT_LE(queried, 1024u);

        const std::vector<unsigned char> block = Encrypt(length);
        EXPECT_EQ(block.size(), queried);
        unsigned char back[1024];
        unsigned long backLength = 0;
        ASSERT_EQ(TarnBpCommonKeyDecode(block.data(), static_cast<unsigned long>(block.size()),
                                        m_key, m_iv, back, backLength),
                  1)
            << length;
        ASSERT_EQ(backLength, length);
        EXPECT_EQ(std::vector<unsigned char>(back, back + backLength),
                  std::vector<unsigned char>(m_plain, m_plain + length));
    }
    EXPECT_EQ(Encrypt(1023).size(), 1024u);
}

TEST_F(CommonKeyTest, TheSizeQueryNeedsNoKeyOrInitialVector) {
    unsigned long queried = 0;
    EXPECT_EQ(TarnBpCommonKeyEncode(nullptr, 100, CTarnBpEncryptionKey(), CTarnBpInitialVector(),
                                    nullptr, queried),
              1);
    EXPECT_EQ(queried, 112u);
}

TEST_F(CommonKeyTest, EachCallStandsAloneUnderTheSameInitialVector) {
    // No state is carried from call to call: the same text, key and vector give the same block,
    // and a new vector changes it.
    EXPECT_EQ(Encrypt(1023), Encrypt(1023));
    CTarnBpInitialVector otherIv;
    ASSERT_EQ(otherIv.Generate(), 1);
    std::vector<unsigned char> block(1024);
    unsigned long written = 0;
    ASSERT_EQ(TarnBpCommonKeyEncode(m_plain, 1023, m_key, otherIv, block.data(), written), 1);
    EXPECT_NE(block, Encrypt(1023));
}

TEST_F(CommonKeyTest, AWrongKeyNeverGivesBackThePlainBytes) {
    const std::vector<unsigned char> block = Encrypt(1000);
    int failures = 0;
    for (int k = 0; k < 64; ++k) {
        unsigned char bytes[32] = {};
        // The 64 keys differ from each other in this byte alone. They are fixed like the text and
        // the vector, so the number of failures is the same in every run.
        bytes[0] = static_cast<unsigned char>(k);
        CTarnBpEncryptionKey wrong;
        ASSERT_EQ(TarnBpCreateEncryptionKey(bytes, 32, wrong), 1);
        unsigned char back[1024];
        unsigned long backLength = 0;
        const int ok = TarnBpCommonKeyDecode(block.data(), static_cast<unsigned long>(block.size()),
                                             wrong, m_iv, back, backLength);
        // A wrong key is noticed by the padding, when the last plain bytes do not form a valid
        // one. Success therefore does not prove that the key was right.
        if (!ok) {
            ++failures;
            continue;
        }
        EXPECT_FALSE(backLength == 1000 && std::equal(back, back + backLength,
                                                      static_cast<const unsigned char*>(m_plain)));
    }
    // Only a wrong key whose garbage happens to end in valid padding gets through.
    EXPECT_GE(failures, 56);
}

TEST_F(CommonKeyTest, EmptyKeyEmptyIvAndMalformedInputFail) {
    unsigned char out[1040];
    // A marker that the refused calls must not change; it is compared after them.
    unsigned long length = 12345;
    const CTarnBpEncryptionKey noKey;
    const CTarnBpInitialVector noIv;
    EXPECT_EQ(TarnBpCommonKeyEncode(m_plain, 10, noKey, m_iv, out, length), 0);
    EXPECT_EQ(TarnBpCommonKeyEncode(m_plain, 10, m_key, noIv, out, length), 0);
    // One null pointer is an error, whichever it is; the size query has both of them null.
    EXPECT_EQ(TarnBpCommonKeyEncode(nullptr, 10, m_key, m_iv, out, length), 0);
    EXPECT_EQ(TarnBpCommonKeyEncode(m_plain, 10, m_key, m_iv, nullptr, length), 0);

    std::vector<unsigned char> block = Encrypt(100);
    EXPECT_EQ(TarnBpCommonKeyDecode(block.data(), 112, noKey, m_iv, out, length), 0);
    EXPECT_EQ(TarnBpCommonKeyDecode(block.data(), 112, m_key, noIv, out, length), 0);
    EXPECT_EQ(TarnBpCommonKeyDecode(block.data(), 111, m_key, m_iv, out, length), 0);
    // Even an empty value encrypts to 16 bytes, so an input of no bytes is malformed.
    EXPECT_EQ(TarnBpCommonKeyDecode(block.data(), 0, m_key, m_iv, out, length), 0);
    EXPECT_EQ(length, 12345u) << "a failure reports no size";

    // The first block alone ends in plain byte 15 (216), which is no padding.
    block = Encrypt(1008);
    EXPECT_EQ(TarnBpCommonKeyDecode(block.data(), 16, m_key, m_iv, out, length), 0);
}

// One cipher serves every unit of a value: each unit comes out as the
// one-call functions give it, also after a unit that failed, in place as well
// as into another buffer.
TEST_F(CommonKeyTest, ACipherGivesEveryUnitOfAValueAsTheFunctionsDo) {
    CTarnBpCommonKeyCipher encryptor;
    CTarnBpCommonKeyCipher decryptor;
    ASSERT_EQ(encryptor.Init(m_key, m_iv, true), 1);
    ASSERT_EQ(decryptor.Init(m_key, m_iv, false), 1);
    const unsigned long kLengths[] = {1023, 1023, 5, 0, 1008, 1023};
    for (const bool inPlace : {false, true}) {
        for (const unsigned long length : kLengths) {
            SCOPED_TRACE(testing::Message() << "in place " << inPlace << ", length " << length);
            // The unit holds all 1023 plain bytes whatever the length, so bytes past the length
            // must not reach the result. The extra byte leaves room for the padding of a full
            // unit.
            std::vector<unsigned char> unit(m_plain, m_plain + 1023);
            unit.resize(1024);
            std::vector<unsigned char> other(1024);
            unsigned char* out = inPlace ? unit.data() : other.data();
            unsigned long unitLength = 0;
            ASSERT_EQ(encryptor.Encode(unit.data(), length, out, unitLength), 1);
            const std::vector<unsigned char> encrypted(out, out + unitLength);
            EXPECT_EQ(encrypted, Encrypt(length));

            std::vector<unsigned char> damaged = encrypted;
            damaged.back() ^= 0x5A;
            unsigned long ignored = 0;
            EXPECT_EQ(decryptor.Decode(damaged.data(), unitLength, damaged.data(), ignored), 0);

            unsigned long plainLength = 0;
            ASSERT_EQ(decryptor.Decode(out, unitLength, out, plainLength), 1);
            EXPECT_EQ(std::vector<unsigned char>(out, out + plainLength),
                      std::vector<unsigned char>(m_plain, m_plain + length));
        }
    }
}

TEST_F(CommonKeyTest, ACipherServesOnlyTheDirectionItWasPreparedFor) {
    unsigned char out[1024];
    unsigned long length = 0;
    CTarnBpCommonKeyCipher unprepared;
    EXPECT_EQ(unprepared.Encode(m_plain, 100, out, length), 0);
    CTarnBpCommonKeyCipher noKey;
    EXPECT_EQ(noKey.Init(CTarnBpEncryptionKey(), m_iv, true), 0);
    // A failed Init leaves the cipher unusable, so the Encode below is refused as well.
    EXPECT_EQ(noKey.Init(m_key, CTarnBpInitialVector(), true), 0);
    EXPECT_EQ(noKey.Encode(m_plain, 100, out, length), 0);

    CTarnBpCommonKeyCipher decryptor;
    ASSERT_EQ(decryptor.Init(m_key, m_iv, false), 1);
    EXPECT_EQ(decryptor.Encode(m_plain, 100, out, length), 0);
    std::vector<unsigned char> unit = Encrypt(100);
    EXPECT_EQ(decryptor.Decode(unit.data(), 111, out, length), 0);
    CTarnBpCommonKeyCipher encryptor;
    ASSERT_EQ(encryptor.Init(m_key, m_iv, true), 1);
    EXPECT_EQ(encryptor.Decode(unit.data(), 112, out, length), 0);
    EXPECT_EQ(length, 0u) << "a failure reports no size";
}

TEST(TarnBpCommonKey, BlocksWrittenEarlierStayReadable) {
    // "abc" under the key bytes 01 02 .. 20 and the initial vector A0 A1 .. AF;
    // pins the cipher and the derivation of the BLOB subkey.
    unsigned char bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    unsigned char ivBytes[16];
    for (int i = 0; i < 16; ++i) ivBytes[i] = static_cast<unsigned char>(0xA0 + i);
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpCreateEncryptionKey(bytes, 32, key), 1);
    CTarnBpInitialVector iv;
    iv.Copy(ivBytes);
    const unsigned char kStored[16] = {0x5B, 0xB2, 0x37, 0x6A, 0xB2, 0x24, 0x8C, 0xC1,
                                       0x80, 0x36, 0x2C, 0xEF, 0x24, 0x60, 0x7D, 0x92};
    unsigned char plain[16];
    unsigned long length = 0;
    ASSERT_EQ(TarnBpCommonKeyDecode(kStored, 16, key, iv, plain, length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain), length), "abc");
    unsigned char encrypted[16];
    // Encryption is repeatable under a fixed vector, so the stored bytes can be compared in this
    // direction too. 3 bytes need one block, which fills the array of 16.
    ASSERT_EQ(TarnBpCommonKeyEncode(plain, 3, key, iv, encrypted, length), 1);
    EXPECT_TRUE(std::equal(encrypted, encrypted + 16, kStored));
}

}  // namespace
