#include "tarn/dbaccess/sqlite/SqliteAffinity.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace tarn::dbaccess {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

bool IsSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Where SQLite's numeric affinity takes the text for a number: all of it a
// decimal literal, [+-]digits[.digits][(e|E)[+-]digits] with a digit before
// the exponent, white space around it allowed. `literal` and `length` give the
// literal; `integral` when it has neither a point nor an exponent. Hexadecimal
// is no number to it.
bool FindNumericLiteral(const char* text, std::size_t size, const char*& literal,
                        std::size_t& length, bool& integral) {
    std::size_t i = 0;
    while (i < size && IsSpace(text[i])) ++i;
    const std::size_t begin = i;
    if (i < size && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < size && IsDigit(text[i]); ++i) ++digits;
    integral = true;
    if (i < size && text[i] == '.') {
        integral = false;
        for (++i; i < size && IsDigit(text[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < size && (text[i] == 'e' || text[i] == 'E')) {
        integral = false;
        if (++i < size && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponentBegin = i;
        while (i < size && IsDigit(text[i])) ++i;
        if (i == exponentBegin) return false;
    }
    literal = text + begin;
    length = i - begin;
    while (i < size && IsSpace(text[i])) ++i;
    return i == size;
}

// The number that a column of a numeric affinity stores for the literal: an
// integer where an integral literal fits one, else a real, which becomes an
// integer when it is whole and inside the range of integers; a real column
// gives back every number as a real. False where no finite double is near.
bool StoredNumber(Affinity affinity, const char* literal, std::size_t length, bool integral,
                  CellValue& number) {
    if (*literal == '+') {
        ++literal;
        --length;
    }
    const char* end = literal + length;
    number.kind = CellValue::kInteger;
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
    if (affinity == Affinity::kReal && number.kind == CellValue::kInteger) {
        number.kind = CellValue::kReal;
        number.real = static_cast<double>(number.integer);
    }
    return true;
}

// A text stays as it is where it is no number to SQLite; otherwise it is
// bound as the number SQLite would make of it, provided that the number reads
// back as this very text.
bool NumericTextToBind(Affinity affinity, const CellValue& value, CellValue& bound) {
    const char* literal = nullptr;
    std::size_t length = 0;
    bool integral = false;
    if (!FindNumericLiteral(value.bytes, value.size, literal, length, integral)) return true;
    CellValue number;
    if (!StoredNumber(affinity, literal, length, integral, number)) return false;
    char text[kRealTextSize];
    const std::size_t size = number.kind == CellValue::kInteger
                                 ? FormatInteger(number.integer, text)
                                 : FormatReal(number.real, text);
    if (size != value.size || std::memcmp(text, value.bytes, size) != 0) return false;
    bound = number;
    return true;
}

// SQLite turns a real into text of 15 significant digits; where those do not
// read back as the same double, the shortest text that does is bound instead.
void RealToBindAsText(double real, char (&buffer)[kRealTextSize], CellValue& bound) {
    sqlite3_snprintf(kRealTextSize, buffer, "%!.15g", real);
    CellValue sqliteText;
    sqliteText.kind = CellValue::kText;
    sqliteText.bytes = buffer;
    sqliteText.size = std::strlen(buffer);
    double readBack = 0.0;
    if (CellToDouble(sqliteText, readBack) && readBack == real) return;
    bound.kind = CellValue::kText;
    bound.bytes = buffer;
    bound.size = FormatReal(real, buffer);
}

}  // namespace

bool ValueToBind(Affinity affinity, const CellValue& value, char (&buffer)[kRealTextSize],
                 CellValue& bound) {
    bound = value;
    switch (affinity) {
        case Affinity::kBlob:
            return true;
        case Affinity::kText:
            if (value.kind == CellValue::kReal) RealToBindAsText(value.real, buffer, bound);
            return true;
        case Affinity::kNumeric:
        case Affinity::kInteger:
        case Affinity::kReal:
            break;
    }
    if (value.kind == CellValue::kText) return NumericTextToBind(affinity, value, bound);
    double real = 0.0;
    return value.kind != CellValue::kInteger || affinity != Affinity::kReal ||
           CellToDouble(value, real);
}

bool StoresAsBound(Affinity affinity, const CellValue& bound) {
    switch (bound.kind) {
        case CellValue::kNull:
        case CellValue::kBlob:
            return true;
        case CellValue::kInteger:
            return affinity == Affinity::kBlob || affinity == Affinity::kNumeric ||
                   affinity == Affinity::kInteger;
        case CellValue::kReal:
            return affinity == Affinity::kBlob ||
                   (affinity == Affinity::kReal &&
                    !(bound.real == 0.0 && std::signbit(bound.real)));
        case CellValue::kText:
            return affinity == Affinity::kBlob || affinity == Affinity::kText;
    }
    return false;
}

}  // namespace tarn::dbaccess
