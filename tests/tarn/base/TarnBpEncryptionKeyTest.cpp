/*
 * Tests the handle that passes key material around, how it is shared, moved and released, and the
 * functions that generate, create, derive and identify keys. Copies point to one material, which
 * lives as long as one of them holds it. Two keys are compared by their effect, by encrypting
 * under one and decrypting under the other, and not by their handles. The last test uses one
 * material from twelve threads at once, with copies made and dropped meanwhile.
 */
#include "tarn/base/TarnBpEncryptionKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "tarn/base/TarnBpCommonKey.h"
#include "tarn/base/TarnBpString.h"

namespace {

const unsigned char kBytes[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kSalt[16] = {0xA5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// True when a value encrypted under `a` decrypts under `b`.
bool SameKey(const CTarnBpEncryptionKey& a, const CTarnBpEncryptionKey& b) {
    CString encrypted;
    CString decrypted;
    // A wrong key makes the decode return 0 instead of giving garbage, so the result can be read
    // directly. The && also keeps the decode from running after a failed encryption.
    return TarnBpStringEncodeEA("probe", a, encrypted) &&
           TarnBpStringDecodeEA(encrypted, b, decrypted) && decrypted == "probe";
}

TEST(CTarnBpEncryptionKey, DefaultIsEmpty) {
    const CTarnBpEncryptionKey key;
    EXPECT_EQ(key.GetHandle(), nullptr);
    EXPECT_TRUE(key.IsEmpty());
    // An empty key reports 0, but a real key may have that id as well, since the id is one byte of
    // a hash. IsEmpty is the test for emptiness.
    EXPECT_EQ(TarnBpEncryptionKeyId(key), 0);
    // The object is nothing but the handle, so it takes the room of one pointer.
    EXPECT_EQ(sizeof(CTarnBpEncryptionKey), sizeof(void*));
}

TEST(CTarnBpEncryptionKey, CopiesShareOneHandleAndOutliveTheOriginal) {
    CTarnBpEncryptionKey copy;
    CTarnBpEncryptionKey assigned;
    {
        CTarnBpEncryptionKey original;
        ASSERT_EQ(TarnBpGenerateEncryptionKey(original), 1);
        ASSERT_NE(original.GetHandle(), nullptr);
        CTarnBpEncryptionKey constructed(original);
        copy = constructed;
        assigned = original;
        const CTarnBpEncryptionKey& alias = assigned;
        assigned = alias;  // self-assignment keeps the material
        EXPECT_EQ(constructed.GetHandle(), original.GetHandle());
        EXPECT_EQ(copy.GetHandle(), original.GetHandle());
        EXPECT_EQ(assigned.GetHandle(), original.GetHandle());
    }
    EXPECT_TRUE(SameKey(copy, assigned)) << "the material lives while a copy holds it";

    CTarnBpEncryptionKey moved(std::move(copy));
    // A key that was moved from is empty and may still be queried.
    EXPECT_EQ(copy.GetHandle(), nullptr);
    EXPECT_EQ(moved.GetHandle(), assigned.GetHandle());
    CTarnBpEncryptionKey other;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(other), 1);
    other = std::move(moved);
    EXPECT_EQ(moved.GetHandle(), nullptr);
    EXPECT_EQ(other.GetHandle(), assigned.GetHandle());
    other = CTarnBpEncryptionKey();
    EXPECT_TRUE(other.IsEmpty());
}

TEST(CTarnBpEncryptionKey, GeneratedKeysDiffer) {
    CTarnBpEncryptionKey a;
    CTarnBpEncryptionKey b;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(a), 1);
    ASSERT_EQ(TarnBpGenerateEncryptionKey(b), 1);
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_FALSE(SameKey(a, b));
}

TEST(CTarnBpEncryptionKey, CreateTakesExactly32Bytes) {
    CTarnBpEncryptionKey held;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(held), 1);
    void* const before = held.GetHandle();
    // The length must be exactly 32, neither shorter nor longer. held already has a key, so that a
    // replacement by a refused call would show in its handle.
    EXPECT_EQ(TarnBpCreateEncryptionKey(kBytes, 31, held), 0);
    EXPECT_EQ(TarnBpCreateEncryptionKey(kBytes, 33, held), 0);
    EXPECT_EQ(TarnBpCreateEncryptionKey(nullptr, 32, held), 0);
    EXPECT_EQ(held.GetHandle(), before) << "a refused key leaves the key untouched";

    CTarnBpEncryptionKey a;
    CTarnBpEncryptionKey b;
    ASSERT_EQ(TarnBpCreateEncryptionKey(kBytes, 32, a), 1);
    ASSERT_EQ(TarnBpCreateEncryptionKey(kBytes, 32, b), 1);
    // Two calls with the same bytes make two materials. Different handles therefore do not mean
    // different keys.
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_TRUE(SameKey(a, b));
    EXPECT_EQ(TarnBpEncryptionKeyId(a), TarnBpEncryptionKeyId(b));
    EXPECT_FALSE(SameKey(a, held));
}

TEST(CTarnBpEncryptionKey, DerivedKeysDependOnPassphraseAndSalt) {
    CTarnBpEncryptionKey a;
    CTarnBpEncryptionKey b;
    CTarnBpEncryptionKey otherSalt;
    CTarnBpEncryptionKey otherPassphrase;
    ASSERT_EQ(TarnBpDeriveEncryptionKey("correct horse", kSalt, sizeof(kSalt), a), 1);
    ASSERT_EQ(TarnBpDeriveEncryptionKey("correct horse", kSalt, sizeof(kSalt), b), 1);
    // 17 bytes are accepted: the salt may be longer than 16, while the 15 bytes below are refused.
    unsigned char salt[17] = {};
    ASSERT_EQ(TarnBpDeriveEncryptionKey("correct horse", salt, sizeof(salt), otherSalt), 1);
    ASSERT_EQ(TarnBpDeriveEncryptionKey("correct horsE", kSalt, sizeof(kSalt), otherPassphrase), 1);
    EXPECT_TRUE(SameKey(a, b));
    EXPECT_FALSE(SameKey(a, otherSalt));
    EXPECT_FALSE(SameKey(a, otherPassphrase));

    CTarnBpEncryptionKey untouched;
    EXPECT_EQ(TarnBpDeriveEncryptionKey("x", kSalt, 15, untouched), 0);
    EXPECT_EQ(TarnBpDeriveEncryptionKey(nullptr, kSalt, 16, untouched), 0);
    EXPECT_EQ(TarnBpDeriveEncryptionKey("x", nullptr, 16, untouched), 0);
    EXPECT_TRUE(untouched.IsEmpty());
}

TEST(CTarnBpEncryptionKey, KeyIdIsFixedForTheKeyBytes) {
    // Stored values carry this id: HMAC-SHA256 under "TarnBase key id v1" of
    // the key bytes, first byte. It must never change.
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpCreateEncryptionKey(kBytes, 32, key), 1);
    EXPECT_EQ(TarnBpEncryptionKeyId(key), 0xB3);
}

TEST(CTarnBpEncryptionKey, OneMaterialServesSeveralThreadsAtOnce) {
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(key), 1);
    CTarnBpInitialVector iv;
    ASSERT_EQ(iv.Generate(), 1);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {  // more than the string contexts a key keeps idle
        // The lambda holds its own copy of the key but refers to iv and failures, which works
        // because the threads are joined before those leave scope.
        threads.emplace_back([&failures, key, &iv, t] {
            const CTarnBpEncryptionKey own(key);  // copies made and dropped concurrently
            unsigned char plain[1023];
            // Each thread has its own text, so a mix-up between threads would give bytes that do
            // not match.
            for (int i = 0; i < 1023; ++i) plain[i] = static_cast<unsigned char>(i + t);
            for (int round = 0; round < 200; ++round) {
                unsigned char block[1024];
                unsigned char back[1024];
                unsigned long length = 0;
                unsigned long backLength = 0;
                CString text;
                CString decoded;
                // The last step must fail: "value" is stored in 18 + 5 = 23 bytes, or 32
                // characters, and replacing the last four with AAAA spoils its end. The failure in
                // each round shows that the key can still be used for good values afterwards.
                const bool ok =
                    TarnBpCommonKeyEncode(plain, 1023, own, iv, block, length) &&
                    TarnBpCommonKeyDecode(block, length, own, iv, back, backLength) &&
                    backLength == 1023 && std::equal(back, back + 1023, plain) &&
                    TarnBpStringEncodeEA("value", own, text) &&
                    TarnBpStringDecodeEA(text, own, decoded) && decoded == "value" &&
                    !TarnBpStringDecodeEA(text.Left(text.GetLength() - 4) + "AAAA", own, decoded);
                if (!ok) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
