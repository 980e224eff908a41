/*
 * Compares CTarnBpCommonKeyCipher, which is prepared once by Init and then handles many units,
 * with the one-call TarnBpCommonKeyEncode. The fixture supplies a fixed key and initial vector,
 * test data and the expected unit for a given plain text. One test sends units of several lengths
 * through a single encryptor and a single decryptor, with a failed decode before each good one, so
 * that state left over from one unit would show in the next. The other checks that a cipher
 * refuses work before a successful Init or in the wrong direction.
 */
#include "tarn/base/TarnBpCommonKeyCipher.h"

#include <gtest/gtest.h>

#include <vector>

#include "tarn/base/TarnBpCommonKey.h"

namespace {

using Bytes = std::vector<unsigned char>;

class CommonKeyCipherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsigned char bytes[32];
        for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(0x40 + i);
        ASSERT_EQ(TarnBpCreateEncryptionKey(bytes, 32, m_key), 1);
        unsigned char iv[16];
        for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(0xA0 + i);
        m_iv.Copy(iv);  // fixed, so that every run damages the same blocks
    }
    static Bytes Plain(unsigned long length, unsigned char seed) {
        Bytes plain(length);
        // The product wraps modulo 256. Different seeds give different data, so the result of an
        // earlier unit of the same length cannot pass for this one.
        for (unsigned long i = 0; i < length; ++i) plain[i] = static_cast<unsigned char>(i * seed);
        return plain;
    }
    // The unit as the one-call function encrypts it.
    Bytes Encrypted(const Bytes& plain) const {
        // 1024 bytes hold the longest unit used here: padding adds 1 to 16 bytes, so 1023 becomes
        // 1024.
        Bytes unit(1024);
        unsigned long length = 0;
        EXPECT_EQ(TarnBpCommonKeyEncode(plain.data(), static_cast<unsigned long>(plain.size()),
                                        m_key, m_iv, unit.data(), length),
                  1);
        unit.resize(length);
        return unit;
    }

    CTarnBpEncryptionKey m_key;
    CTarnBpInitialVector m_iv;
};

// Every unit starts again from the initial vector, also after a unit that
// failed; in place as well as into another buffer.
TEST_F(CommonKeyCipherTest, EveryUnitOfAValueIsTheOneCallFunctionsUnit) {
    CTarnBpCommonKeyCipher encryptor;
    CTarnBpCommonKeyCipher decryptor;
    ASSERT_EQ(encryptor.Init(m_key, m_iv, true), 1);
    ASSERT_EQ(decryptor.Init(m_key, m_iv, false), 1);
    const unsigned long kLengths[] = {1023, 1023, 5, 0, 1008, 1023};
    for (int pass = 0; pass < 2; ++pass) {
        const bool inPlace = pass == 1;
        unsigned char seed = 1;
        for (const unsigned long length : kLengths) {
            SCOPED_TRACE(testing::Message() << "in place " << inPlace << ", length " << length);
            const Bytes plain = Plain(length, seed++);
            Bytes unit(1024);
            std::copy(plain.begin(), plain.end(), unit.begin());
            Bytes other(1024);
            unsigned char* out = inPlace ? unit.data() : other.data();
            unsigned long unitLength = 0;
            // Only Encode changes between the passes; both Decode calls below write over their own
            // input each time.
            ASSERT_EQ(encryptor.Encode(unit.data(), length, out, unitLength), 1);
            const Bytes encrypted(out, out + unitLength);
            EXPECT_EQ(encrypted, Encrypted(plain));

            Bytes damaged = encrypted;
            damaged.back() ^= 0x5A;
            unsigned long ignored = 0;
            // Fails on purpose between two good units: the Decode after it must find no trace.
            EXPECT_EQ(decryptor.Decode(damaged.data(), unitLength, damaged.data(), ignored), 0);

            unsigned long plainLength = 0;
            ASSERT_EQ(decryptor.Decode(out, unitLength, out, plainLength), 1);
            EXPECT_EQ(Bytes(out, out + plainLength), plain);
        }
    }
}

TEST_F(CommonKeyCipherTest, ServesOnlyTheDirectionItWasPreparedFor) {
    const Bytes plain = Plain(100, 3);
    Bytes out(1024);
    unsigned long length = 0;
    CTarnBpCommonKeyCipher unprepared;
    EXPECT_EQ(unprepared.Encode(plain.data(), 100, out.data(), length), 0);
    CTarnBpCommonKeyCipher noKey;
    EXPECT_EQ(noKey.Init(CTarnBpEncryptionKey(), m_iv, true), 0);
    EXPECT_EQ(noKey.Init(m_key, CTarnBpInitialVector(), true), 0);
    EXPECT_EQ(noKey.Encode(plain.data(), 100, out.data(), length), 0);

    CTarnBpCommonKeyCipher decryptor;
    ASSERT_EQ(decryptor.Init(m_key, m_iv, false), 1);
    EXPECT_EQ(decryptor.Encode(plain.data(), 100, out.data(), length), 0);
    Bytes unit = Encrypted(plain);
    // 100 bytes encrypt to 16 * (100 / 16 + 1) = 112, so 111 is not a whole number of blocks.
    EXPECT_EQ(decryptor.Decode(unit.data(), 111, out.data(), length), 0);
    CTarnBpCommonKeyCipher encryptor;
    ASSERT_EQ(encryptor.Init(m_key, m_iv, true), 1);
    // Size and content are good here, which leaves the direction as the reason for the failure.
    EXPECT_EQ(encryptor.Decode(unit.data(), 112, out.data(), length), 0);
    EXPECT_EQ(length, 0u) << "a failure reports no size";
}

}  // namespace
