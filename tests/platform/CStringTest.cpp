/*
 * Checks CString as a counted byte string that may hold zero bytes, along with its substrings,
 * searches, concatenation, Format and hash. Two tests hand a string pointers into its own text,
 * and one runs under TurkishLocale to show that Format writes a decimal point whatever the process
 * locale is.
 */
#include "platform/CString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unordered_set>

#include "TurkishLocale.h"

namespace {

TEST(CString, HoldsAnyByteIncludingNul) {
    const char bytes[] = {'a', '\0', '\xFF', '\x5C'};
    const CString text(bytes, 4);
    EXPECT_EQ(text.GetLength(), 4);
    EXPECT_EQ(text.GetAt(2), '\xFF');
    EXPECT_EQ(text, CString(bytes, 4));
    EXPECT_NE(text, CString("a"));
    EXPECT_TRUE(CString(nullptr).IsEmpty());
    EXPECT_TRUE(CString("abc", -1).IsEmpty());
}

TEST(CString, SetStringMayTakeBytesOfItsOwnText) {
    const std::string bytes = std::string(40, 'x') + std::string("tail\0!", 6);
    CString text(bytes.data(), static_cast<int>(bytes.size()));
    // Source and destination are the same buffer here, so the six bytes must survive until they
    // are copied.
    text.SetString(text.GetString() + 40, 6);
    EXPECT_EQ(text, CString("tail\0!", 6));
    text.SetString("abc", 0);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(CString, SubstringsClampOutOfRangeCounts) {
    const CString text("abcdef");
    EXPECT_EQ(text.Left(2), "ab");
    EXPECT_EQ(text.Left(-1), "");
    EXPECT_EQ(text.Left(99), "abcdef");
    EXPECT_EQ(text.Right(2), "ef");
    EXPECT_EQ(text.Mid(4), "ef");
    EXPECT_EQ(text.Mid(2, 2), "cd");
    // A negative start is taken as 0 and the count stays 2; it is not shortened by the three
    // positions before the text.
    EXPECT_EQ(text.Mid(-3, 2), "ab");
    EXPECT_EQ(text.Mid(9, 2), "");
    EXPECT_EQ(text.Find('d'), 3);
    // "cd" starts at 2, so a search from 3 misses it.
    EXPECT_EQ(text.Find("cd", 3), -1);
    EXPECT_EQ(text.Find("ef", -5), 4);
}

TEST(CString, FormatReplacesAndConcatenationAppends) {
    CString text("old");
    text.Format("%ld|%s|%.2f", -70000L, "x", 1.5);
    EXPECT_EQ(text, "-70000|x|1.50");
    text.Format("%s", "");
    EXPECT_TRUE(text.IsEmpty());
    CString joined = CString("a") + "b";
    joined += 'c';
    joined += CString("d", 1);
    EXPECT_EQ("ab" + CString("cd"), "abcd");
    EXPECT_EQ(joined, "abcd");
    EXPECT_LT(joined.Compare("abce"), 0);
}

TEST(CString, FormatWritesNumbersInTheCLocale) {
    const TurkishLocale locale;
    if (!locale.Unavailable().empty()) GTEST_SKIP() << locale.Unavailable();
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%f", 1.5, "1.500000"},
        {"%.2f", -0.25, "-0.25"},
        {"%g", 1234.5, "1234.5"},
        {"%e", 1.5, "1.500000e+00"},
        {"%10.3f", 2.0, "     2.000"},
        {"%.0f", 1234567.0, "1234567"},
        {"%f", 1e20, "100000000000000000000.000000"},
    };
    CString text;
    for (const auto& c : cases) {
        text.Format(c.format, c.value);
        EXPECT_STREQ(text, c.text) << c.format;
    }
    text.Format("%ld|%s|%.1f", -70000L, "x", 0.5);
    EXPECT_STREQ(text, "-70000|x|0.5");
    // The caller's own formatting keeps its locale.
    char own[16];
    // This also proves that the comma locale was in force; without it the cases above would pass
    // for nothing.
    std::snprintf(own, sizeof own, "%.1f", 0.5);
    EXPECT_STREQ(own, "0,5");
}

// The arguments are read before the text is replaced, in place or grown.
TEST(CString, FormatMayReadItsOwnText) {
    CString text("abc");
    text.Format("%s!", text.GetString());
    EXPECT_STREQ(text, "abc!");
    text = "abcdef";
    text.Format("<%s>", text.GetString() + 1);
    EXPECT_STREQ(text, "<bcdef>");
    text = "abcdef";
    text.Format("%.3s", text.GetString() + 3);
    EXPECT_STREQ(text, "def");
    // The result has 300 + 1 + 300 = 601 characters, so a buffer that grows must keep the old text
    // until both arguments are read. Offset 599 below then leaves the last two characters.
    const std::string longer(300, 'x');
    text = longer.c_str();
    text.Format("%s-%s", text.GetString(), text.GetString());
    EXPECT_EQ(text.str(), longer + "-" + longer);
    text.Format("%d%s", 7, text.GetString() + 599);
    EXPECT_STREQ(text, "7xx");
}

TEST(CString, HashesByContent) {
    // Two separate objects with equal text must hash alike, or the set would keep both and hold
    // three.
    std::unordered_set<CString> names = {CString("TnEN16_A"), CString("TnEN16_A"), CString("b")};
    EXPECT_EQ(names.size(), 2u);
}

}  // namespace
