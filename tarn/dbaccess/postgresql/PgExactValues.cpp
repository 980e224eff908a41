#include "tarn/dbaccess/postgresql/PgExactValues.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/NumericText.h"
#include "tarn/dbaccess/ValueConversion.h"

namespace tarn::dbaccess {

namespace {

// The place of a zero: it fits every scale.
constexpr int kNoDigitPlace = INT_MIN;

// A real keeps a float of the value's text and reads back as the float's
// shortest text, so any other double would come back changed. A value
// beyond a float's range the server refuses itself.
bool RealKeepsDouble(double value) {
    if (!std::isfinite(value)) return true;
    char text[kRealTextSize];
    float stored = 0;
    if (std::from_chars(text, text + FormatReal(value, text), stored).ec != std::errc()) {
        return false;
    }
    const char* end = std::to_chars(text, text + sizeof text, stored).ptr;
    double read = 0;
    return std::from_chars(text, end, read).ec == std::errc() && read == value;
}

bool KeepsDouble(PgValueForm form, double value) {
    return form != PgValueForm::kReal4 || RealKeepsDouble(value);
}

// The place after the point of the last non-zero digit of a decimal text with
// an optional exponent: "1.50" 1, "1e-07" 7, "1200" -2; kNoDigitPlace for zero.
int LastDigitPlace(const char* text, std::size_t size) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    int integerDigits = -1;  // until the point
    int digits = 0;
    int lastNonZero = -1;
    for (; i < size && text[i] != 'e'; ++i) {
        if (text[i] == '.') {
            integerDigits = digits;
            continue;
        }
        if (text[i] != '0') lastNonZero = digits;
        ++digits;
    }
    if (lastNonZero < 0) return kNoDigitPlace;
    if (integerDigits < 0) integerDigits = digits;
    int exponent = 0;
    if (i < size) std::from_chars(text + i + (text[i + 1] == '+' ? 2 : 1), text + size, exponent);
    return lastNonZero + 1 - integerDigits - exponent;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)? and no negative zero: the text of a decimal
// that the server gives back as it was written, but for the zeros that the
// scale adds.
bool IsPlainDecimal(const char* text, std::size_t size) {
    std::size_t i = size > 0 && text[0] == '-' ? 1 : 0;
    const std::size_t integerBegin = i;
    while (i < size && IsAsciiDigit(text[i])) ++i;
    const std::size_t integerDigits = i - integerBegin;
    if (integerDigits == 0 || (integerDigits > 1 && text[integerBegin] == '0')) return false;
    if (i < size) {
        if (text[i] != '.' || i + 1 == size) return false;
        for (++i; i < size; ++i) {
            if (!IsAsciiDigit(text[i])) return false;
        }
    }
    return integerBegin == 0 || LastDigitPlace(text, size) != kNoDigitPlace;
}

bool FitsScale(const PgSourceColumn& column, const char* text, std::size_t size) {
    return column.numericScale == kNoScale || LastDigitPlace(text, size) <= column.numericScale;
}

bool KeepsNumber(const PgSourceColumn& column, const CellValue& value) {
    if (value.kind == CellValue::kReal && !std::isfinite(value.real)) return true;
    char text[kRealTextSize];
    const std::size_t size = value.kind == CellValue::kInteger ? FormatInteger(value.integer, text)
                                                               : FormatReal(value.real, text);
    return FitsScale(column, text, size);
}

bool KeepsText(const PgSourceColumn& column, const CellValue& value) {
    CellValue number;
    switch (column.form) {
        case PgValueForm::kInteger:
            return FateOfNumericText(value, false, number) != NumericTextFate::kReadsBackChanged;
        case PgValueForm::kReal:
        case PgValueForm::kReal4:
            switch (FateOfNumericText(value, true, number)) {
                case NumericTextFate::kNotANumber:
                    return true;
                case NumericTextFate::kReadsBackAsWritten:
                    return KeepsDouble(column.form, number.real);
                case NumericTextFate::kReadsBackChanged:
                    break;
            }
            return false;
        case PgValueForm::kNumeric: {
            const char* literal = nullptr;
            std::size_t length = 0;
            bool integral = false;
            if (!FindNumericLiteral(value.bytes, value.size, literal, length, integral)) {
                return true;
            }
            return IsPlainDecimal(value.bytes, value.size) &&
                   FitsScale(column, value.bytes, value.size);
        }
        default:
            return true;
    }
}

}  // namespace

bool PgKeepsValue(const PgSourceColumn& column, const CellValue& value) {
    switch (value.kind) {
        case CellValue::kText:
            return KeepsText(column, value);
        case CellValue::kInteger:
        case CellValue::kReal: {
            // The server would round an integer that its real does not hold.
            double real = 0;
            if ((column.form == PgValueForm::kReal || column.form == PgValueForm::kReal4) &&
                !(CellToDouble(value, real) && KeepsDouble(column.form, real))) {
                return false;
            }
            return column.form != PgValueForm::kNumeric || KeepsNumber(column, value);
        }
        case CellValue::kNull:
        case CellValue::kBlob:
            break;
    }
    return true;
}

}  // namespace tarn::dbaccess
