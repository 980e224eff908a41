/*
 * Checks that an initial vector has no bytes until Generate or Copy supplies all 16 of them.
 */
#include "tarn/base/TarnBpInitialVector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CTarnBpInitialVector, EmptyUntilGeneratedOrCopied) {
    EXPECT_EQ(CTarnBpInitialVector::IVLength, 16u);
    CTarnBpInitialVector iv;
    EXPECT_EQ(iv.GetHandle(), nullptr);
    // Copying from null is allowed and leaves an empty vector empty, so the handle stays null.
    iv.Copy(nullptr);
    EXPECT_EQ(iv.GetHandle(), nullptr);

    const unsigned char bytes[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    iv.Copy(bytes);
    ASSERT_NE(iv.GetHandle(), nullptr);
    EXPECT_EQ(std::memcmp(iv.GetHandle(), bytes, 16), 0);
}

TEST(CTarnBpInitialVector, GeneratedVectorsDiffer) {
    CTarnBpInitialVector a;
    CTarnBpInitialVector b;
    ASSERT_EQ(a.Generate(), 1);
    ASSERT_EQ(b.Generate(), 1);
    EXPECT_NE(std::memcmp(a.GetHandle(), b.GetHandle(), 16), 0);
}

}  // namespace
