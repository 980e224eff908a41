/*
 * Checks the hexadecimal and base64 coders on byte strings, including bytes that are not text. A
 * table of fixed pairs pins the encoded form, and round trips cover every byte value and many
 * lengths. Malformed input separates two kinds of decoder: the plain ones return what they read
 * before the first fault, while the Try ones return 1 or 0 and leave the output argument untouched
 * on 0. The last test holds both base64 decoders against a reference over many generated texts.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tarn/base/TarnBpString.h"
#include "tests/support/HandWrittenStringEA.h"

namespace {

// The explicit length keeps NUL bytes in the text; a CString built from the pointer alone would
// end at the first one.
CString Bytes(const std::string& s) { return CString(s.data(), static_cast<int>(s.size())); }

struct EncodeCase {
    std::string plain;
    std::string hex;
    std::string base64;
};

// The lengths cover each base64 padding: "f" needs two "=", "fo" one and "abc" none. The row 00 FF
// 5C splits into the six-bit values 0, 15, 61 and 28, which are "AP9c"; its std::string needs the
// count 3 because the literal begins with a NUL.
const EncodeCase kCases[] = {
    {"", "", ""},
    {"abc", "616263", "YWJj"},
    {"f", "66", "Zg=="},
    {"fo", "666F", "Zm8="},
    {"foob", "666F6F62", "Zm9vYg=="},
    {"fooba", "666F6F6261", "Zm9vYmE="},
    {"foobar", "666F6F626172", "Zm9vYmFy"},
    {std::string("\0\xFF\x5C", 3), "00FF5C", "AP9c"},
    {"\x95\x5C\x8E\xA6", "955C8EA6", "lVyOpg=="},  // 表示 in code page 932
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EncodeCase. The hex form stays readable where the plain text holds raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << (c.hex.empty() ? "empty" : c.hex); }

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, EncodesToTheExpectedTextAndBack) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(TarnBpStringEncode16(Bytes(c.plain)).str(), c.hex);
    EXPECT_EQ(TarnBpStringEncode64(Bytes(c.plain)).str(), c.base64);
    EXPECT_EQ(TarnBpStringDecode16(Bytes(c.hex)).str(), c.plain);
    EXPECT_EQ(TarnBpStringDecode64(Bytes(c.base64)).str(), c.plain);
    // No row expects "unchanged", so a Try decoder that returns 1 without writing fails here, even
    // for the empty row.
    CString hexPlain("unchanged"), base64Plain("unchanged");
    EXPECT_EQ(TarnBpStringTryDecode16(Bytes(c.hex), hexPlain), 1);
    EXPECT_EQ(TarnBpStringTryDecode64(Bytes(c.base64), base64Plain), 1);
    EXPECT_EQ(hexPlain.str(), c.plain);
    EXPECT_EQ(base64Plain.str(), c.plain);
}

INSTANTIATE_TEST_SUITE_P(Texts, EncodeTable, ::testing::ValuesIn(kCases));

TEST(TarnBpStringEncode, EveryByteValueRoundTrips) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    for (std::size_t length = 0; length <= all.size(); ++length) {
        // Takes the last bytes of the sequence: length 1 is FF, length 2 is FE FF. Lengths 0 to
        // 256 meet every remainder modulo 3, and so every padding.
        const CString plain = Bytes(all.substr(all.size() - length));
        ASSERT_EQ(TarnBpStringDecode16(TarnBpStringEncode16(plain)), plain) << length;
        ASSERT_EQ(TarnBpStringDecode64(TarnBpStringEncode64(plain)), plain) << length;
    }
    // A text longer than one internal chunk of the base64 coder.
    const CString large = Bytes(std::string(10000, '\x81') + all);
    EXPECT_EQ(TarnBpStringDecode64(TarnBpStringEncode64(large)), large);
}

TEST(TarnBpStringEncode, HexDecoderTakesBothCasesAndStopsAtTheFirstMalformedPair) {
    EXPECT_EQ(TarnBpStringDecode16("6a6B").str(), "jk");
    EXPECT_EQ(TarnBpStringDecode16("61zz62").str(), "a");
    EXPECT_EQ(TarnBpStringDecode16("616").str(), "a");
    EXPECT_EQ(TarnBpStringDecode16("g1").str(), "");
}

TEST(TarnBpStringEncode, Base64DecoderKeepsOnlyWellFormedLeadingGroups) {
    EXPECT_EQ(TarnBpStringDecode64("YWJj!!!!").str(), "abc");
    EXPECT_EQ(TarnBpStringDecode64("YWJjZg==YWJj").str(), "abcf") << "padding ends the text";
    EXPECT_EQ(TarnBpStringDecode64("YWJjYQ").str(), "abc") << "a partial group is dropped";
    EXPECT_EQ(TarnBpStringDecode64("YW=j").str(), "");
    // "Z" and "h" are 25 and 33, bits 011001 100001. The first eight give "f" and the last four,
    // 0001, are left over; only "Zg==" leaves zeros there.
    EXPECT_EQ(TarnBpStringDecode64("Zh==").str(), "") << "unused bits must be zero";
    EXPECT_EQ(TarnBpStringDecode64(" YWJj").str(), "");
    EXPECT_EQ(TarnBpStringDecode64(Bytes(std::string("YW\0j", 4))).str(), "");
}

TEST(TarnBpStringEncode, CheckingDecodersRefuseAnyMalformedPart) {
    CString out("unchanged");
    EXPECT_EQ(TarnBpStringTryDecode16("6a6B", out), 1) << "either case";
    EXPECT_EQ(out, "jk");
    for (const char* hex : {"61zz62", "616", "g1", "61 ", " 61", "0x61"}) {
        // Reset in each round, so that a write by one refused text cannot hide behind another.
        out = "unchanged";
        EXPECT_EQ(TarnBpStringTryDecode16(hex, out), 0) << hex;
        EXPECT_EQ(out, "unchanged") << hex;
    }
    EXPECT_EQ(TarnBpStringTryDecode16(Bytes(std::string("61\0", 3)), out), 0) << "a NUL byte";
    for (const char* base64 : {"YWJj!!!!", "YWJjZg==YWJj", "YWJjYQ", "YW=j", "Zh==", " YWJj",
                               "YWJj\n", "YWJjZg=", "Zg"}) {
        out = "unchanged";
        EXPECT_EQ(TarnBpStringTryDecode64(base64, out), 0) << base64;
        EXPECT_EQ(out, "unchanged") << base64;
    }
}

// Both base64 decoders against OpenSSL's: the checking one takes exactly the
// texts that the encoder writes, the other the longest leading run of groups
// of four that is such a text. Short texts of characters that sit on every
// boundary of the rule (unused bits, padding, whitespace OpenSSL skips, bytes
// with the high bit, NUL) all, longer ones at random, alone and after a group.
TEST(TarnBpStringEncode, Base64DecodersTakeWhatOpenSSLWritesAndNothingElse) {
    const std::string symbols("ABQRg+/= \n!\xFF\0", 13);
    std::vector<std::string> texts{""};
    // The list grows while it is read: each text shorter than four is extended by each of the 13
    // symbols, shortest first, until the first text of four comes up. That gives 1 + 13 + 169 +
    // 2197 + 28561 = 30941 texts.
    for (std::size_t from = 0; texts[from].size() < 4; ++from) {
        for (const char symbol : symbols) texts.push_back(texts[from] + symbol);
    }
    // The fixed seed gives the same texts, 5 to 12 characters long, on every run.
    std::mt19937 random(12);
    for (int i = 0; i < 40000; ++i) {
        std::string text(5 + random() % 8, '\0');
        for (char& c : text) c = symbols[random() % symbols.size()];
        texts.push_back(text);
    }
    // The count is taken before the loop, which would otherwise chase the texts it appends and
    // never end.
    for (std::size_t i = 0, count = texts.size(); i < count; ++i)
        texts.push_back("YWJj" + texts[i]);

    std::string expected;
    for (const std::string& text : texts) {
        CString out("unchanged");
        if (handwritten::DecodeCanonicalBase64(text, expected)) {
            ASSERT_EQ(TarnBpStringTryDecode64(Bytes(text), out), 1) << testing::PrintToString(text);
            EXPECT_EQ(out.str(), expected);
        } else {
            ASSERT_EQ(TarnBpStringTryDecode64(Bytes(text), out), 0) << testing::PrintToString(text);
            EXPECT_EQ(out, "unchanged");
        }
        // Rounds down to whole groups, then drops one group at a time until the reference accepts
        // the rest: "YWJjZh==" fails at 8 and gives "abc" at 4. The reference must accept the
        // empty text, since run is unsigned and would wrap below 0.
        std::size_t run = text.size() / 4 * 4;
        while (!handwritten::DecodeCanonicalBase64(text.substr(0, run), expected)) run -= 4;
        EXPECT_EQ(TarnBpStringDecode64(Bytes(text)).str(), expected)
            << testing::PrintToString(text);
    }
}

}  // namespace
