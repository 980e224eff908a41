/*
 * Predicts whether text written into a numeric column comes back unchanged. FateOfNumericText
 * isolates the literal, works out the number the column would hold, formats that number and
 * compares the result with the original bytes. The comparison covers the whole text, so
 * surrounding white space also counts as a change.
 */
#include "tarn/dbaccess/NumericText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/ValueConversion.h"

namespace tarn::dbaccess {

namespace {

// The first double above the range of long long, and exact as a power of two. Testing against it
// keeps the cast in StoredNumber defined.
constexpr double kTwoTo63 = 9223372036854775808.0;

// The number that the column stores for the literal; false where no finite
// double is near.
bool StoredNumber(bool realColumn, const char* literal, std::size_t length, bool integral,
                  CellValue& number) {
    // std::from_chars does not accept a leading plus sign.
    if (*literal == '+') {
        ++literal;
        --length;
    }
    const char* end = literal + length;
    number.kind = CellValue::kInteger;
    // An integral literal too large for long long falls through to the double:
    // "9223372036854775808" stays a real, while "1e3" becomes the integer 1000.
    if (!integral || std::from_chars(literal, end, number.integer).ec != std::errc()) {
        double real = 0.0;
        const std::from_chars_result parsed = std::from_chars(literal, end, real);
        if (parsed.ec != std::errc() || parsed.ptr != end) return false;
        number.kind = CellValue::kReal;
        number.real = real;
        if (real > -kTwoTo63 && real < kTwoTo63 && std::trunc(real) == real) {
            number.kind = CellValue::kInteger;
            number.integer = static_cast<long long>(real);
        }
    }
    if (realColumn && number.kind == CellValue::kInteger) {
        number.kind = CellValue::kReal;
        // This may round: 9007199254740993 becomes 9007199254740992.
        number.real = static_cast<double>(number.integer);
    }
    return true;
}

}  // namespace

bool FindNumericLiteral(const char* text, std::size_t size, const char*& literal,
                        std::size_t& length, bool& integral) {
    std::size_t i = 0;
    while (i < size && IsAsciiSpace(text[i])) ++i;
    const std::size_t begin = i;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < size && IsAsciiDigit(text[i]); ++i) ++digits;
    integral = true;
    if (i < size && text[i] == '.') {
        integral = false;
        for (++i; i < size && IsAsciiDigit(text[i]); ++i) ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass but "." does
    // not.
    if (digits == 0) return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        if (++i < size && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponentBegin = i;
        while (i < size && IsAsciiDigit(text[i])) ++i;
        if (i == exponentBegin) return false;
    }
    literal = text + begin;
    length = i - begin;
    while (i < size && IsAsciiSpace(text[i])) ++i;
    // Trailing characters are found only here, after `literal` and `length` are set; the outputs
    // count only when the result is true.
    return i == size;
}

NumericTextFate FateOfNumericText(const CellValue& text, bool realColumn, CellValue& number) {
    const char* literal = nullptr;
    std::size_t length = 0;
    bool integral = false;
    if (!FindNumericLiteral(text.bytes, text.size, literal, length, integral)) {
        return NumericTextFate::kNotANumber;
    }
    if (!StoredNumber(realColumn, literal, length, integral, number)) {
        return NumericTextFate::kReadsBackChanged;
    }
    char readBack[kRealTextSize];
    const std::size_t size = number.kind == CellValue::kInteger
                                 ? FormatInteger(number.integer, readBack)
                                 : FormatReal(number.real, readBack);
    // "1e3" is held as 1000, which differs in length already, so memcmp is not reached.
    return size == text.size && std::memcmp(readBack, text.bytes, size) == 0
               ? NumericTextFate::kReadsBackAsWritten
               : NumericTextFate::kReadsBackChanged;
}

}  // namespace tarn::dbaccess
