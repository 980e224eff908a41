/*
 * Pins the exact text given for integers, doubles and scaled decimals, and the longest plain text
 * that fits an encrypted column of a given size. Most cases sit in tables that a loop walks, with
 * the failing value added to the message. The double table serves two tests, one of which repeats
 * it under a Turkish locale, so a row added there must hold in both.
 */
#include "VeskDBAccess/VeskDBAValueText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "tests/platform/TurkishLocale.h"

namespace {

using veskdba::DecimalText;
using veskdba::DoubleText;
using veskdba::EncryptedStringLimit;
using veskdba::IntegerText;

TEST(IntegerTextTest, FormsOfTheIntegerTypes) {
    // The casts choose the type under test: 200 must come out as a number, neither as a character
    // nor as -56, the same byte read as signed.
    EXPECT_STREQ("200", IntegerText(static_cast<unsigned char>(200)));
    EXPECT_STREQ("255", IntegerText(static_cast<unsigned char>(255)));
    EXPECT_STREQ("0", IntegerText(static_cast<unsigned char>(0)));
    EXPECT_STREQ("-12", IntegerText(static_cast<short>(-12)));
    EXPECT_STREQ("-1", IntegerText(static_cast<short>(-1)));
    EXPECT_STREQ("-32768", IntegerText(SHRT_MIN));
    EXPECT_STREQ("70000", IntegerText(70000L));
    EXPECT_STREQ("-2147483648", IntegerText(-2147483647L - 1));
    // long is 64 bits here: the whole value is written.
    EXPECT_STREQ("9223372036854775807", IntegerText(LONG_MAX));
    EXPECT_STREQ("-9223372036854775808", IntegerText(LONG_MIN));
}

struct DoubleCase {
    double value;
    const char* text;
};
// "%f" where it reads back as the same double, else the shortest text that does.
const DoubleCase kDoubleCases[] = {
    {1.5, "1.500000"},
    {-0.25, "-0.250000"},
    {2.0, "2.000000"},
    {0.0, "0.000000"},
    {-0.0, "-0.000000"},
    {1e20, "100000000000000000000.000000"},
    {INFINITY, "inf"},
    {-INFINITY, "-inf"},
    {0.1 + 0.2, "0.30000000000000004"},
    {0.1, "0.100000"},
    {1e-7, "1e-07"},
    {0.0000006, "6e-07"},
    {-123.4567891, "-123.4567891"},
    {5e-324, "5e-324"},
    {123456.0000001, "123456.0000001"},
};

// For 0.1 + 0.2, "%f" gives 0.300000, which reads back as another double, so 17 digits are
// expected; 0.1 survives the round trip and stays 0.100000.
TEST(DoubleTextTest, FixedTextOnlyWhereItReadsBackAsTheSameDouble) {
    for (const DoubleCase& c : kDoubleCases) {
        EXPECT_STREQ(c.text, DoubleText(c.value)) << c.value;
        double readBack = 0;
        const CString text = DoubleText(c.value);
        const std::from_chars_result read =
            std::from_chars(text.GetString(), text.GetString() + text.GetLength(), readBack);
        // Stopping short of the end would mean that the text has a tail which is not part of the
        // number.
        EXPECT_EQ(read.ptr, text.GetString() + text.GetLength()) << c.text;
        // 0.0 and -0.0 compare equal, so the value check below cannot notice a lost minus sign.
        EXPECT_EQ(std::signbit(readBack), std::signbit(c.value)) << c.text;
        EXPECT_EQ(readBack, c.value) << c.text;
    }
}

TEST(DoubleTextTest, PointWhateverTheProcessLocale) {
    // Turkish writes a decimal comma and printf follows the process locale, so 1.5 could turn into
    // "1,500000" here.
    const TurkishLocale locale;
    if (!locale.Unavailable().empty()) GTEST_SKIP() << locale.Unavailable();
    for (const DoubleCase& c : kDoubleCases) EXPECT_STREQ(c.text, DoubleText(c.value)) << c.value;
}

TEST(DecimalTextTest, TableOfValuesAndScales) {
    struct Case {
        __int64 value;
        unsigned char scale;
        const char* text;
    };
    const Case cases[] = {
        {12345, 0, "12345"},
        {12345, 2, "123.45"},
        {12345, 5, "0.12345"},
        {5, 3, "0.005"},
        {-5, 1, "-0.5"},
        {-5, 3, "-0.005"},
        {100, 2, "1.00"},
        {0, 2, "0.00"},
        {0, 0, "0"},
        {-123, 0, "-123"},
        {LLONG_MIN, 0, "-9223372036854775808"},
        {LLONG_MIN, 19, "-0.9223372036854775808"},
        {LLONG_MIN, 18, "-9.223372036854775808"},
        {LLONG_MAX, 1, "922337203685477580.7"},
        {1, 1, "0.1"},
        {10, 1, "1.0"},
    };
    for (const Case& c : cases) {
        // The unary plus promotes the scale to int; otherwise it would print as a character.
        EXPECT_STREQ(c.text, DecimalText(c.value, c.scale)) << c.value << " scale " << +c.scale;
    }
}

TEST(DecimalTextTest, LargeScalesPadWithZeros) {
    const std::string zeros254(254, '0');
    EXPECT_EQ("0." + zeros254 + "7", DecimalText(7, 255).str());
    // The value has 19 digits, so 236 zeros fill up the 255 decimals. LLONG_MIN has no positive
    // counterpart, so negating it to get the digits would overflow.
    EXPECT_EQ("-0." + std::string(236, '0') + "9223372036854775808",
              DecimalText(LLONG_MIN, 255).str());
    EXPECT_EQ("0." + std::string(255, '0'), DecimalText(0, 255).str());
    // 128 is the first scale that a signed char cannot hold.
    EXPECT_EQ("0." + std::string(127, '0') + "1", DecimalText(1, 128).str());
}

TEST(EncryptedStringLimitTest, TableOfSizes) {
    struct Range {
        unsigned long first;
        unsigned long last;
        int limit;
    };
    // Each limit is one below a multiple of 16, so it moves in steps: sizes 88 to 107 all give 47.
    // Below 44 it is negative, and callers must expect that.
    const Range ranges[] = {
        {0, 3, -17},       {4, 43, -1},        {44, 67, 15},    {68, 87, 31},
        {88, 107, 47},     {108, 131, 63},     {200, 200, 127}, {256, 256, 159},
        {1000, 1000, 719}, {4000, 4000, 2975}, {100, 100, 47},
    };
    for (const Range& r : ranges) {
        for (unsigned long size = r.first; size <= r.last; ++size) {
            EXPECT_EQ(r.limit, EncryptedStringLimit(size)) << "size " << size;
        }
    }
    // The boundaries just outside the ranges move to the next step.
    EXPECT_EQ(63, EncryptedStringLimit(131));
    EXPECT_EQ(79, EncryptedStringLimit(132));
}

TEST(EncryptedStringLimitTest, LargeSizesStayPositive) {
    // A column without a declared length reports the largest 32-bit size.
    EXPECT_EQ(1610612703, EncryptedStringLimit(2147483647UL));
    // Three quarters of 4294967295 would not fit an int, so the limit stops growing at the value
    // for 2147483647.
    EXPECT_EQ(1610612703, EncryptedStringLimit(2147483648UL));
    EXPECT_EQ(1610612703, EncryptedStringLimit(4294967295UL));
    EXPECT_EQ(1610612703, EncryptedStringLimit(ULONG_MAX));
}

}  // namespace
