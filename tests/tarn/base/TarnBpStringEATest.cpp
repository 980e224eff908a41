#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpString.h"
#include "tests/support/HandWrittenStringEA.h"

namespace {

// The length is passed along, since some test values contain zero bytes that would end a plain C
// string.
CString Bytes(const std::string& s) { return CString(s.data(), static_cast<int>(s.size())); }

class StringEATest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_key), 1);
        ASSERT_EQ(TarnBpGenerateEncryptionKey(m_otherKey), 1);
    }
    CString Encrypt(const CString& plain) {
        CString out;
        EXPECT_EQ(TarnBpStringEncodeEA(plain, m_key, out), 1);
        return out;
    }
    // The raw bytes under the base64 text, and back.
    static std::string Raw(const CString& text) { return TarnBpStringDecode64(text).str(); }
    static CString Text(const std::string& raw) { return TarnBpStringEncode64(Bytes(raw)); }

    CTarnBpEncryptionKey m_key;
    CTarnBpEncryptionKey m_otherKey;
};

TEST_F(StringEATest, DecryptsWhatItEncryptedWith18BytesOfOverhead) {
    const std::string kPlains[] = {"",
                                   "a",
                                   "abc",
                                   std::string("\0\x01\xFF", 3),
                                   "\x95\x5C\x8E\xA6\x83\x5C",
                                   std::string(1000, 'x')};
    for (const std::string& plain : kPlains) {
        const CString text = Encrypt(Bytes(plain));
        // Base64 turns each started group of 3 bytes into 4 characters: 3 plain bytes make 21
        // bytes and 28 characters, 1000 make 1018 bytes and 1360 characters.
        EXPECT_EQ(static_cast<std::size_t>(text.GetLength()), (18 + plain.size() + 2) / 3 * 4);
        CString back("left over");
        ASSERT_EQ(TarnBpStringDecodeEA(text, m_key, back), 1) << plain.size();
        EXPECT_EQ(back.str(), plain);
    }
}

TEST_F(StringEATest, EachEncryptionUsesAFreshNonce) { EXPECT_NE(Encrypt("same"), Encrypt("same")); }

TEST_F(StringEATest, AStringCutToTheWriteLimitFitsItsColumn) {
    // The string write cuts a value for a column of `size` characters to
    // ((size / 4) * 3 - 17) / 16 * 16 - 1 bytes before encrypting it.
    for (int size = 44; size <= 4000; ++size) {
        // 44 is the smallest size with a usable limit: (33 - 17) / 16 * 16 - 1 = 15 bytes, which
        // encrypt to 33 bytes and 44 characters. At 43 the limit would be -1. At 4000 it is 2975
        // bytes, which take 3992 characters.
        const int limit = ((size / 4) * 3 - 17) / 16 * 16 - 1;
        EXPECT_LE(Encrypt(Bytes(std::string(static_cast<std::size_t>(limit), 'x'))).GetLength(),
                  size);
    }
}

TEST_F(StringEATest, WrongKeyTruncatedOrTamperedValuesFailAndLeaveOutAlone) {
    const CString text = Encrypt("secret value");
    const std::string raw = Raw(text);
    CString out("untouched");
    EXPECT_EQ(TarnBpStringDecodeEA(text, m_otherKey, out), 0);
    // "secret value" has 12 + 18 = 30 raw bytes, so this cuts it to each length from 0 to 29. Text
    // encodes the rest as proper base64, which leaves the content as the reason for the failure.
    for (std::size_t length = 0; length < raw.size(); ++length) {
        EXPECT_EQ(TarnBpStringDecodeEA(Text(raw.substr(0, length)), m_key, out), 0) << length;
    }
    for (std::size_t at = 0; at < raw.size(); ++at) {
        for (const unsigned char flip : {0x01, 0x80}) {
            std::string tampered = raw;
            tampered[at] = static_cast<char>(tampered[at] ^ flip);
            EXPECT_EQ(TarnBpStringDecodeEA(Text(tampered), m_key, out), 0) << at;
        }
    }
    EXPECT_EQ(TarnBpStringDecodeEA(Text(raw + "x"), m_key, out), 0);
    EXPECT_EQ(out, "untouched");
}

TEST_F(StringEATest, MalformedTextOrEmptyKeyFails) {
    const CString text = Encrypt("value");
    CString out;
    const CTarnBpEncryptionKey empty;
    EXPECT_EQ(TarnBpStringEncodeEA("value", empty, out), 0);
    EXPECT_EQ(TarnBpStringDecodeEA(text, empty, out), 0);
    EXPECT_EQ(TarnBpStringDecodeEA("", m_key, out), 0);
    EXPECT_EQ(TarnBpStringDecodeEA("not base64!", m_key, out), 0);
    EXPECT_EQ(TarnBpStringDecodeEA(text + "=", m_key, out), 0);
    EXPECT_EQ(TarnBpStringDecodeEA(text.Left(text.GetLength() - 1), m_key, out), 0);
    EXPECT_EQ(TarnBpStringDecodeEA(" " + text, m_key, out), 0);
}

TEST_F(StringEATest, KeyIdTellsWhichKeyWroteAValue) {
    unsigned char id = 0;
    // Reading the id takes no key, so a caller can choose the key by it. An id is one byte:
    // different ids mean different keys, but equal ids do not prove the same key.
    ASSERT_EQ(TarnBpStringKeyIdEA(Encrypt("x"), id), 1);
    EXPECT_EQ(id, TarnBpEncryptionKeyId(m_key));
    unsigned char untouched = 7;
    EXPECT_EQ(TarnBpStringKeyIdEA("AAAA", untouched), 0);
    EXPECT_EQ(TarnBpStringKeyIdEA("abc", untouched), 0);
    EXPECT_EQ(untouched, 7);
}

TEST(TarnBpStringEA, ValuesWrittenEarlierStayReadable) {
    // Written under the key bytes 01 02 .. 20; pins the stored form and the
    // derivation of its subkeys.
    unsigned char bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpCreateEncryptionKey(bytes, 32, key), 1);
    CString plain;
    // Only the decode is pinned, because a fresh nonce makes each encryption different.
    ASSERT_EQ(TarnBpStringDecodeEA("AbMCrOdFl4U0VlSvTenCEBHYgE1rJKQI", key, plain), 1);
    // The space also ends the second escape, which would otherwise take the letters a, b and c as
    // further hex digits.
    EXPECT_EQ(plain, "\x95\x5C abc");
}

// Every plain length up to 300 bytes, and lengths that cross the decoder's
// inline buffer, its chunks of base64 and the CTR mode's runs of blocks.
std::vector<std::size_t> PlainLengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 300; ++length) lengths.push_back(length);
    lengths.insert(lengths.end(), {1005, 1006, 1023, 1024, 1025, 2048, 2049, 3054, 3055, 5000});
    return lengths;
}

// The values of one key, and texts made from them: each tampered in every
// part, under a wrong key id with a valid tag, truncated, and with base64 that
// OpenSSL would still read.
std::vector<std::string> TextsAround(const CTarnBpEncryptionKey& key,
                                     handwritten::StringEA& reference) {
    std::vector<std::string> texts{"", "AAAA", "not base64!"};
    for (const std::size_t length : PlainLengths()) {
        std::string plain(length, '\0');
        for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<char>(i * 31 + 7);
        CString encrypted;
        EXPECT_EQ(TarnBpStringEncodeEA(Bytes(plain), key, encrypted), 1);
        const std::string text = encrypted.str();
        texts.push_back(text);
        std::string raw;
        EXPECT_TRUE(handwritten::DecodeCanonicalBase64(text, raw));
        for (const std::size_t at : {0ul, 1ul, 2ul, 13ul, 14ul, 17ul, 18ul, raw.size() - 1}) {
            if (at >= raw.size()) continue;  // no ciphertext
            std::string tampered = raw;
            tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
            texts.push_back(handwritten::EncodeBase64(tampered));
        }
        std::string otherId = raw;
        otherId[1] = static_cast<char>(otherId[1] ^ 0x01);
        EXPECT_TRUE(reference.Seal(otherId));
        texts.push_back(handwritten::EncodeBase64(otherId));
        texts.push_back(handwritten::EncodeBase64(raw.substr(0, 17)));
        texts.push_back(handwritten::EncodeBase64(raw.substr(0, raw.size() - 1)));
        texts.push_back(text + "\n");
        texts.push_back(" " + text);
        texts.push_back(text.substr(0, 4) + "\n" + text.substr(4));
        texts.push_back(text);  // good again after the failures
    }
    return texts;
}

// One key decrypts every text as a decoder written on OpenSSL alone does, one
// text after another, so that contexts that serve value after value carry
// nothing over, whether a value passed or failed; and what it encrypted, that
// decoder reads back.
TEST(TarnBpStringEA, DecryptsEachTextAsADecoderOnOpenSSLAlone) {
    unsigned char bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpCreateEncryptionKey(bytes, 32, key), 1);
    handwritten::StringEA reference(bytes);
    ASSERT_TRUE(reference.ok());

    std::string expected;
    std::string raw;
    int decrypted = 0;
    for (const std::string& text : TextsAround(key, reference)) {
        const bool readable = handwritten::DecodeCanonicalBase64(text, raw) &&
                              reference.Decrypt(reinterpret_cast<const unsigned char*>(text.data()),
                                                static_cast<int>(text.size()), expected);
        CString out("untouched");
        ASSERT_EQ(TarnBpStringDecodeEA(Bytes(text), key, out), readable ? 1 : 0)
            << testing::PrintToString(text.substr(0, 40));
        EXPECT_EQ(out.str(), readable ? expected : "untouched");
        decrypted += readable ? 1 : 0;
    }
    EXPECT_EQ(decrypted, 2 * static_cast<int>(PlainLengths().size()))
        << "each value, and once more";
}

}  // namespace
