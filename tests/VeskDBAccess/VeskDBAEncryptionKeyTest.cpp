/*
 * Checks the pair of keys, one for decoding and one for encoding, that the database classes are
 * given. A fixture generates two keys before each test, and most checks compare key handles to see
 * which key ended up in which member after construction, copying, moving and assignment. The last
 * test does real encoding and decoding: the encode key writes a string and the decode key must
 * read it back.
 */
#include <utility>

#include <gtest/gtest.h>

#include "VeskDBAccess/VeskDBAccess.h"

namespace {

class EncryptionKeyPair : public testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can count on two generated
    // keys.
    void SetUp() override {
        ASSERT_NE(TarnBpGenerateEncryptionKey(m_first), 0);
        ASSERT_NE(TarnBpGenerateEncryptionKey(m_second), 0);
    }
    CTarnBpEncryptionKey m_first;
    CTarnBpEncryptionKey m_second;
};

TEST_F(EncryptionKeyPair, IsNullOnlyWhenBothKeysAreEmpty) {
    const CTarnBpEncryptionKey empty;
    EXPECT_EQ(CVeskDBAEncryptionKey().IsNull(), 1);
    EXPECT_EQ(CVeskDBAEncryptionKey(empty, empty).IsNull(), 1);
    EXPECT_EQ(CVeskDBAEncryptionKey(m_first, empty).IsNull(), 0);
    EXPECT_EQ(CVeskDBAEncryptionKey(empty, m_first).IsNull(), 0);
    EXPECT_EQ(CVeskDBAEncryptionKey(m_first).IsNull(), 0);
}

TEST_F(EncryptionKeyPair, MembersInTheirOrder) {
    const CVeskDBAEncryptionKey one(m_first);
    EXPECT_EQ(one.m_DecodeKey.GetHandle(), m_first.GetHandle());
    EXPECT_EQ(one.m_EncodeKey.GetHandle(), m_first.GetHandle());

    // Decode key first, encode key second; it takes two different keys to notice a swap.
    const CVeskDBAEncryptionKey two(m_first, m_second);
    EXPECT_EQ(two.m_DecodeKey.GetHandle(), m_first.GetHandle());
    EXPECT_EQ(two.m_EncodeKey.GetHandle(), m_second.GetHandle());
}

TEST_F(EncryptionKeyPair, CopiesAndMovesKeepBothKeys) {
    const CVeskDBAEncryptionKey pair(m_first, m_second);
    CVeskDBAEncryptionKey copy(pair);
    EXPECT_EQ(copy.m_DecodeKey.GetHandle(), m_first.GetHandle());
    EXPECT_EQ(copy.m_EncodeKey.GetHandle(), m_second.GetHandle());

    CVeskDBAEncryptionKey moved(std::move(copy));
    EXPECT_EQ(moved.m_DecodeKey.GetHandle(), m_first.GetHandle());
    EXPECT_EQ(moved.m_EncodeKey.GetHandle(), m_second.GetHandle());

    // Starts with m_second in both members, so a decode key left over from before the assignment
    // would show.
    CVeskDBAEncryptionKey assigned(m_second);
    assigned = pair;
    EXPECT_EQ(assigned.m_DecodeKey.GetHandle(), m_first.GetHandle());
    EXPECT_EQ(assigned.m_EncodeKey.GetHandle(), m_second.GetHandle());
    assigned = CVeskDBAEncryptionKey();
    EXPECT_EQ(assigned.IsNull(), 1);

    CVeskDBAEncryptionKey moveAssigned;
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.m_DecodeKey.GetHandle(), m_first.GetHandle());
    EXPECT_EQ(moveAssigned.m_EncodeKey.GetHandle(), m_second.GetHandle());
}

TEST_F(EncryptionKeyPair, OneKeyDecryptsWhatItEncrypts) {
    const CVeskDBAEncryptionKey pair(m_first);
    CString stored;
    CString plain;
    // The space after \x7B ends the hex escape; a, b and c are hex digits and would otherwise be
    // read as part of it.
    ASSERT_NE(TarnBpStringEncodeEA("\x93\xFA\x96\x7B abc", pair.m_EncodeKey, stored), 0);
    ASSERT_NE(TarnBpStringDecodeEA(stored, pair.m_DecodeKey, plain), 0);
    EXPECT_EQ(plain, "\x93\xFA\x96\x7B abc");

    // Read under one key, written under another.
    const CVeskDBAEncryptionKey rekey(m_first, m_second);
    ASSERT_NE(TarnBpStringEncodeEA(plain, rekey.m_EncodeKey, stored), 0);
    EXPECT_EQ(TarnBpStringDecodeEA(stored, rekey.m_DecodeKey, plain), 0);
}

}  // namespace
