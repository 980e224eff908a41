#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tarn/base/TarnBpString.h"

namespace {

struct CutCase {
    const char* text;
    int maxBytes;
    const char* expected;
};

// Code page 932: "ソ" 83 5C, "表" 95 5C, "能" 94 5C end in the byte of "\",
// "あ" is 82 A0, half-width "ｱ" is the single byte B1.
const CutCase kCuts[] = {
    {"abc", 2, "ab"},
    {"abc", 3, "abc"},
    {"abc", 99, "abc"},
    {"abc", 0, ""},
    {"abc", -1, ""},
    {"abc", -17, ""},
    {"", 5, ""},
    {"\x95\x5C", 1, ""},
    {"\x95\x5C", 2, "\x95\x5C"},
    {"a\x83\x5C\x94\x5C", 2, "a"},
    {"a\x83\x5C\x94\x5C", 3, "a\x83\x5C"},
    {"a\x83\x5C\x94\x5C", 4, "a\x83\x5C"},
    {"a\x83\x5C\x94\x5C", 5, "a\x83\x5C\x94\x5C"},
    {"\x5C\x95\x5C", 2, "\x5C"},  // a backslash, then a character ending in one
    {"\x82\xA0\xB1\xB2", 3, "\x82\xA0\xB1"},
    {"\xE0\x40\xFC\xFC", 3, "\xE0\x40"},  // the ends of the lead and trail ranges
    {"\x81\x20x", 2, "\x81\x20"},         // a lead byte before a non-trail byte stands alone
    {"ab\x95", 3, "ab\x95"},              // a lone lead byte at the end stands alone
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << TarnBpStringEncode16(c.text).GetString() << "_at_" << c.maxBytes;
}

class DBCSLeftTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(DBCSLeftTable, KeepsTheLongestLeadingPartWithoutSplittingACharacter) {
    const CutCase& c = GetParam();
    EXPECT_EQ(TarnBpDBCSLeft(c.text, c.maxBytes).str(), std::string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cuts, DBCSLeftTable, ::testing::ValuesIn(kCuts));

TEST(TarnBpDBCSLeft, NullTextGivesEmpty) { EXPECT_TRUE(TarnBpDBCSLeft(nullptr, 10).IsEmpty()); }

TEST(TarnBpDBCSLeft, FortySevenBytesOfAMixedString) {
    // 46 single bytes and a double-byte character across the cut.
    const std::string text = std::string(46, 'x') + "\x95\x5C" + "yz";
    EXPECT_EQ(TarnBpDBCSLeft(text.c_str(), 47).GetLength(), 46);
    EXPECT_EQ(TarnBpDBCSLeft(text.c_str(), 48).GetLength(), 48);
}

}  // namespace
