/*
 * Builds the text of integers, doubles and scaled decimals, erases such text after use, and
 * computes how much plain text fits a column size. The functions share no state and can be called
 * in any order.
 */
#include "VeskDBAccess/VeskDBAValueText.h"

#include <openssl/crypto.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace veskdba {

CString IntegerText(long value) {
    CString text;
    text.Format("%ld", value);
    return text;
}

// Read as the numeric reads of an encoded column read it.
CString DoubleText(double value) {
    CString fixed;
    fixed.Format("%f", value);
    const char* const begin = fixed.GetString();
    const char* const end = begin + fixed.GetLength();
    double readBack = 0.0;
    // from_chars ignores the locale and must consume the whole text: 0.1 gives "0.100000", which
    // reads back equal and is kept, while 1e-7 gives "0.000000", reads back as 0 and takes the
    // shortest form below. NaN equals nothing, so it goes there too.
    const std::from_chars_result read = std::from_chars(begin, end, readBack);
    if (read.ec == std::errc() && read.ptr == end && readBack == value) return fixed;
    char shortest[32];
    const std::to_chars_result written = std::to_chars(shortest, shortest + sizeof shortest, value);
    if (written.ec != std::errc()) return fixed;
    return CString(shortest, static_cast<int>(written.ptr - shortest));
}

CString DecimalText(__int64 value, unsigned char scale) {
    const bool negative = value < 0;
    // Two's complement negation in unsigned arithmetic, so that INT64_MIN
    // gives its magnitude 9223372036854775808 without overflow.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (negative) magnitude = ~magnitude + 1;
    std::string digits = std::to_string(magnitude);

    std::string text;
    if (negative) text += '-';
    if (scale == 0) {
        text += digits;
    } else if (digits.size() > scale) {
        // 12345 at scale 2 splits after three digits into "123.45".
        const std::size_t whole = digits.size() - scale;
        text.append(digits, 0, whole).append(1, '.').append(digits, whole, std::string::npos);
    } else {
        // Zeros fill the gap up to the scale: 5 at scale 3 gives "0.005".
        text.append("0.").append(scale - digits.size(), '0').append(digits);
    }
    return CString(text.data(), static_cast<int>(text.size()));
}

void WipeText(CString& text) {
    const int length = text.GetLength();
    // Must run before Empty, while the length is known; unlike a plain memset, OPENSSL_cleanse is
    // not optimised away.
    if (length > 0) OPENSSL_cleanse(text.GetBuffer(length), static_cast<std::size_t>(length));
    text.Empty();
}

int EncryptedStringLimit(unsigned long columnSize) {
    constexpr unsigned long kLargest = std::numeric_limits<std::int32_t>::max();
    const std::int32_t size =
        static_cast<std::int32_t>(columnSize > kLargest ? kLargest : columnSize);
    // Dividing before multiplying keeps the largest size within 32 bits. A size of 256 gives 192,
    // 175, 160 and finally 159.
    return ((size / 4) * 3 - 17) / 16 * 16 - 1;
}

}  // namespace veskdba
