/*
 * Writes each byte as two hex digits, high nibble first, and reads them back; both decoders share
 * one pair loop, and only the checking one rejects text where it stops early.
 */
#include "tarn/base/TarnBpString.h"

#include <climits>
#include <string>

namespace {

// The value of a hex digit of either case, or -1.
int NibbleOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes the leading well-formed pairs of `hex`; true when they are all of it.
bool DecodeHexPairs(const std::string& hex, std::string& bytes) {
    bytes.reserve(hex.size() / 2);
    std::size_t i = 0;
    // An odd last digit is never read: "4A4" gives one byte and leaves i at 2, not 3, so the
    // result is false. Empty text counts as whole.
    for (; i + 1 < hex.size(); i += 2) {
        const int high = NibbleOf(hex[i]);
        const int low = NibbleOf(hex[i + 1]);
        if (high < 0 || low < 0) break;
        bytes += static_cast<char>(high << 4 | low);
    }
    return i == hex.size();
}

}  // namespace

CString TarnBpStringEncode16(const CString& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    const std::string& bytes = text.str();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 2) return CString();  // would not fit
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up would otherwise give a negative index.
        const unsigned char byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return CString(hex.data(), static_cast<int>(hex.size()));
}

CString TarnBpStringDecode16(const CString& text) {
    std::string bytes;
    DecodeHexPairs(text.str(), bytes);
    return CString(bytes.data(), static_cast<int>(bytes.size()));
}

int TarnBpStringTryDecode16(const CString& text, CString& out) {
    std::string bytes;
    if (!DecodeHexPairs(text.str(), bytes)) return 0;
    // Decoding went into separate storage, so text stayed intact even if it is out.
    out = CString(bytes.data(), static_cast<int>(bytes.size()));
    return 1;
}
