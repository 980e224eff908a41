/*
 * Converts stored cells to integers, doubles, decimals and date-times, and turns such values back
 * into cells or text. A decimal travels as a long long of digits plus a scale, so 12.5 is 125 with
 * scale 1. ParseDecimal and RealToDecimal produce that pair, and Rescale moves it to another scale
 * without rounding. In the other direction DecimalToCell and DecimalToText strip the fraction's
 * trailing zeros first, then build an integer, a double or text. Nothing is kept between calls.
 * Failure is reported as false or as length 0, and an output is meaningful only after success.
 */
#include "tarn/dbaccess/ValueConversion.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tarn/dbaccess/ColumnInfo.h"

namespace tarn::dbaccess {

namespace {

// 2^63 is exact as a double while LLONG_MAX is not, so range tests use it as an excluded upper
// bound.
constexpr double kTwoTo63 = 9223372036854775808.0;
// Below it a scaled double is within 0.5 of its decimal, so rounding finds it.
constexpr double kFastPathLimit = 2251799813685248.0;  // 2^51
constexpr int kMaxScale = 255;
// 10^19 exceeds LLONG_MAX. The same number bounds the digits that ParseShortDecimal may take, as
// eighteen nines still fit.
constexpr int kMaxExactPowerOfTen = 18;  // in a long long
constexpr int kMaxFastScale = 15;

constexpr long long kPowersOfTen[] = {1LL,
                                      10LL,
                                      100LL,
                                      1000LL,
                                      10000LL,
                                      100000LL,
                                      1000000LL,
                                      10000000LL,
                                      100000000LL,
                                      1000000000LL,
                                      10000000000LL,
                                      100000000000LL,
                                      1000000000000LL,
                                      10000000000000LL,
                                      100000000000000LL,
                                      1000000000000000LL,
                                      10000000000000000LL,
                                      100000000000000000LL,
                                      1000000000000000000LL};

// Each entry is exact in a double, so RealToDecimal's product and quotient round just once each.
constexpr double kDoublePowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// digits x 10^-from as digits x 10^-to, exactly.
bool Rescale(long long digits, int from, int to, long long& out) {
    if (to >= from) {
        if (digits == 0) {
            out = 0;
            return true;
        }
        // The gap is tested first because it indexes the table. 35 from scale 1 to scale 3 becomes
        // 3500; on overflow the result is false and `out` holds no usable number.
        return to - from <= kMaxExactPowerOfTen &&
               !__builtin_mul_overflow(digits, kPowersOfTen[to - from], &out);
    }
    const int drop = from - to;
    if (drop > kMaxExactPowerOfTen) {
        out = 0;
        return digits == 0;  // a non-zero long long has fewer than 19 trailing zeros
    }
    // Only zeros may be dropped: 350 from scale 2 to scale 1 gives 35, but to scale 0 it leaves 50
    // over and fails.
    if (digits % kPowersOfTen[drop] != 0) return false;
    out = digits / kPowersOfTen[drop];
    return true;
}

// ParseDecimal's digits and point after the sign, when there are too few
// digits to overflow a long long: one pass without the overflow checks.
bool ParseShortDecimal(const char* text, std::size_t length, bool negative, long long& digits,
                       int& scale) {
    // "3.50" accumulates 350 with two fraction digits and one trailing zero, which gives 35 with
    // scale 1.
    long long accumulated = 0;
    int fractionDigits = -1;  // before the point
    int trailingZeros = 0;
    bool anyDigit = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '.' && fractionDigits < 0) {
            fractionDigits = 0;
            continue;
        }
        const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (digit > 9) return false;
        anyDigit = true;
        accumulated = accumulated * 10 + digit;
        if (fractionDigits >= 0) {
            ++fractionDigits;
            // A non-zero digit restarts the count, so that zeros inside the fraction, as in 1.05,
            // stay.
            trailingZeros = digit == 0 ? trailingZeros + 1 : 0;
        }
    }
    if (!anyDigit) return false;
    digits = accumulated / kPowersOfTen[trailingZeros];
    if (negative) digits = -digits;
    scale = fractionDigits < 0 ? 0 : fractionDigits - trailingZeros;
    return true;
}

// "[+-]digits[.digits]" as digits and scale, without the trailing zeros of the
// fraction. Digits accumulate negatively so that LLONG_MIN fits.
bool ParseDecimal(const char* text, std::size_t length, long long& digits, int& scale) {
    std::size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (length - i <= kMaxExactPowerOfTen) {
        return ParseShortDecimal(text + i, length - i, negative, digits, scale);
    }
    long long accumulated = 0;
    int fractionDigits = 0;
    int pendingZeros = 0;
    bool anyDigit = false;
    bool inFraction = false;
    for (; i < length; ++i) {
        const char ch = text[i];
        if (ch == '.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (ch < '0' || ch > '9') return false;
        anyDigit = true;
        const int digit = ch - '0';
        if (inFraction) {
            // Fraction zeros wait until a non-zero digit follows. A long tail such as
            // 1.0000000000000000000 therefore neither overflows nor raises the scale.
            if (digit == 0) {
                ++pendingZeros;
                continue;
            }
            // In 1.0500000000000000000 the zero before the 5 is applied here, taking -1 to -10;
            // the 5 then makes it -105 with scale 2.
            for (; pendingZeros > 0; --pendingZeros, ++fractionDigits) {
                if (__builtin_mul_overflow(accumulated, 10, &accumulated)) return false;
            }
            ++fractionDigits;
        }
        if (__builtin_mul_overflow(accumulated, 10, &accumulated) ||
            __builtin_sub_overflow(accumulated, digit, &accumulated)) {
            return false;
        }
    }
    if (!anyDigit || fractionDigits > kMaxScale) return false;
    if (!negative) {
        // 9223372036854775808 without a minus sign is one above LLONG_MAX, so it cannot be
        // negated.
        if (accumulated == LLONG_MIN) return false;
        accumulated = -accumulated;
    }
    digits = accumulated;
    scale = fractionDigits;
    return true;
}

// The comparison is written so that NaN fails it. The range must hold before the cast, which is
// undefined for a value outside long long; 2.5 is in range but fails the trunc test.
bool RealToInteger(double real, long long& value) {
    if (!(real >= -kTwoTo63 && real < kTwoTo63) || std::trunc(real) != real) return false;
    value = static_cast<long long>(real);
    return true;
}

// Proves exactness by converting back: 9007199254740993 becomes 9007199254740992 as a double and
// is refused.
bool IntegerToDouble(long long integer, double& value) {
    const double real = static_cast<double>(integer);
    if (real >= kTwoTo63) return false;  // LLONG_MAX and its neighbours round up to 2^63
    if (static_cast<long long>(real) != integer) return false;
    value = real;
    return true;
}

bool TextToDouble(const char* text, std::size_t length, double& value) {
    const char* end = text + length;
    if (text != end && *text == '+') ++text;
    double real = 0.0;
    const std::from_chars_result result = std::from_chars(text, end, real);
    if (result.ec != std::errc() || result.ptr != end || std::isnan(real)) return false;
    value = real;
    return true;
}

// The shortest fixed-point text that reads back as `real`, as a decimal.
bool RealToDecimalByText(double real, int declaredScale, long long& digits, int& scale) {
    // Fixed notation of a double needs at most 309 digits before the point or about 324 after it,
    // so the text fits.
    char text[400];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, real, std::chars_format::fixed);
    if (result.ec != std::errc()) return false;
    long long parsed = 0;
    int parsedScale = 0;
    if (!ParseDecimal(text, static_cast<std::size_t>(result.ptr - text), parsed, parsedScale)) {
        return false;
    }
    scale = declaredScale == kNoScale ? parsedScale : declaredScale;
    return Rescale(parsed, parsedScale, scale, digits);
}

// The decimal of `declaredScale` digits whose nearest double is `real`.
bool RealToDecimal(double real, int declaredScale, long long& digits, int& scale) {
    if (!std::isfinite(real)) return false;
    if (declaredScale >= 0 && declaredScale <= kMaxFastScale) {
        const double power = kDoublePowersOfTen[declaredScale];
        const double scaled = real * power;
        if (std::fabs(scaled) < kFastPathLimit) {
            // 0.1 at scale 2 gives 10, and 10 / 100 is the same double, so it is accepted. 0.125
            // gives 13, and none of 0.13, 0.12 and 0.14 equals it. The neighbours allow for
            // rounding in the product.
            const long long nearest = std::llround(scaled);
            for (const long long candidate : {nearest, nearest - 1, nearest + 1}) {
                // Both operands are exact, so the quotient is the double nearest
                // to the decimal candidate x 10^-scale.
                if (static_cast<double>(candidate) / power == real) {
                    digits = candidate;
                    scale = declaredScale;
                    return true;
                }
            }
            return false;
        }
    }
    // Reached when the scale is outside the table of doubles or the scaled value is too large for
    // the fast path.
    return RealToDecimalByText(real, declaredScale, digits, scale);
}

// Reads "YYYY-MM-DD HH:MM:SS" exactly, in one pass.
bool ParsePlainTimestamp(const char* p, std::size_t size, int parts[6]) {
    if (size != 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':') {
        return false;
    }
    // A bad character just sets this flag, which keeps the pass free of early exits; the parts
    // mean nothing unless it ends at 0. Month 13 still passes here and is left to SetDateTime.
    unsigned notDigit = 0;
    const auto digit = [p, &notDigit](int i) {
        const unsigned value = static_cast<unsigned char>(p[i]) - static_cast<unsigned>('0');
        notDigit |= value > 9 ? 1u : 0u;
        return static_cast<int>(value);
    };
    parts[0] = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    parts[1] = digit(5) * 10 + digit(6);
    parts[2] = digit(8) * 10 + digit(9);
    parts[3] = digit(11) * 10 + digit(12);
    parts[4] = digit(14) * 10 + digit(15);
    parts[5] = digit(17) * 10 + digit(18);
    return notDigit == 0;
}

// Takes exactly `count` digits. A failure may leave p part of the way through, so the callers give
// up at once.
bool ParseDigits(const char*& p, const char* end, int count, int& value) {
    if (end - p < count) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

bool Expect(const char*& p, const char* end, char ch) {
    if (p == end || *p != ch) return false;
    ++p;
    return true;
}

// "HH:MM[:SS[.000]]" up to `end`.
bool ParseTime(const char*& p, const char* end, int& hour, int& minute, int& second) {
    if (!ParseDigits(p, end, 2, hour) || !Expect(p, end, ':') || !ParseDigits(p, end, 2, minute)) {
        return false;
    }
    second = 0;
    if (p == end) return true;
    if (!Expect(p, end, ':') || !ParseDigits(p, end, 2, second)) return false;
    if (p == end) return true;
    if (!Expect(p, end, '.') || p == end) return false;
    for (; p != end; ++p) {
        if (*p != '0') return false;  // a fraction of a second does not fit a COleDateTime exactly
    }
    return true;
}

// Drops the fraction's trailing zeros, which change nothing the column keeps.
bool FitsDeclaredScale(long long& digits, unsigned char& scale, int declaredScale) {
    // Changes the caller's digits and scale: 1250 with scale 3 becomes 125 with scale 2. Stopping
    // at scale 0 leaves the zeros of a whole number such as 100 alone and ends the loop for zero.
    while (scale > 0 && digits % 10 == 0) {
        digits /= 10;
        --scale;
    }
    return declaredScale == kNoScale || scale <= declaredScale;
}

}  // namespace

// Text goes through the decimal parser and not through a double, so "9007199254740993" keeps its
// last digit. "12.00" gives 12, and "12.50" fails in Rescale.
bool CellToInteger(const CellValue& cell, long long& value) {
    switch (cell.kind) {
        case CellValue::kInteger:
            value = cell.integer;
            return true;
        case CellValue::kReal:
            return RealToInteger(cell.real, value);
        case CellValue::kText: {
            long long digits = 0;
            int scale = 0;
            return ParseDecimal(cell.bytes, cell.size, digits, scale) &&
                   Rescale(digits, scale, 0, value);
        }
        case CellValue::kNull:
        case CellValue::kBlob:
            break;
    }
    return false;
}

bool CellToDouble(const CellValue& cell, double& value) {
    switch (cell.kind) {
        case CellValue::kInteger:
            return IntegerToDouble(cell.integer, value);
        case CellValue::kReal:
            value = cell.real;
            return true;
        case CellValue::kText:
            return TextToDouble(cell.bytes, cell.size, value);
        case CellValue::kNull:
        case CellValue::kBlob:
            break;
    }
    return false;
}

bool CellToDecimal(const CellValue& cell, int declaredScale, long long& digits,
                   unsigned char& scale) {
    // Without a declared scale an integer stays at scale 0, while the real and text cases replace
    // this with the scale they find.
    int resultScale = declaredScale == kNoScale ? 0 : declaredScale;
    bool converted = false;
    switch (cell.kind) {
        case CellValue::kInteger:
            converted = Rescale(cell.integer, 0, resultScale, digits);
            break;
        case CellValue::kReal:
            converted = RealToDecimal(cell.real, declaredScale, digits, resultScale);
            break;
        case CellValue::kText: {
            long long parsed = 0;
            int parsedScale = 0;
            if (!ParseDecimal(cell.bytes, cell.size, parsed, parsedScale)) return false;
            if (declaredScale == kNoScale) resultScale = parsedScale;
            converted = Rescale(parsed, parsedScale, resultScale, digits);
            break;
        }
        case CellValue::kNull:
        case CellValue::kBlob:
            break;
    }
    // The scale is written only on success; digits may already have been overwritten by a failed
    // Rescale.
    if (converted) scale = static_cast<unsigned char>(resultScale);
    return converted;
}

bool CellToDateTime(const CellValue& cell, COleDateTime& value) {
    if (cell.kind != CellValue::kText) return false;
    const char* p = cell.bytes;
    const char* end = p + cell.size;
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
    int parts[6];
    if (ParsePlainTimestamp(p, cell.size, parts)) {
        // The form this library writes, read without the general parser.
        year = parts[0];
        month = parts[1];
        day = parts[2];
        hour = parts[3];
        minute = parts[4];
        second = parts[5];
    } else if (cell.size >= 10 && p[4] == '-') {
        if (!ParseDigits(p, end, 4, year) || !Expect(p, end, '-') ||
            !ParseDigits(p, end, 2, month) || !Expect(p, end, '-') ||
            !ParseDigits(p, end, 2, day)) {
            return false;
        }
        if (p != end) {
            if (*p != ' ' && *p != 'T') return false;
            ++p;
            if (!ParseTime(p, end, hour, minute, second)) return false;
        }
    } else if (!ParseTime(p, end, hour, minute, second)) {
        return false;
    }
    COleDateTime parsed;
    // Ranges are checked here, so February 30 fails. Parsing into a local leaves `value` untouched
    // on failure.
    if (parsed.SetDateTime(year, month, day, hour, minute, second) != 0) return false;
    value = parsed;
    return true;
}

// Goes to the nearest double and back at the same scale. 350 with scale 2 returns as 350 and is
// accepted; 123456789012345678 with scale 1 becomes 12345678901234568, returns as
// 123456789012345680 and is refused.
bool DecimalToDouble(long long digits, unsigned char scale, double& value) {
    char text[kDecimalTextSize];
    const std::size_t length = FormatDecimal(digits, scale, text);
    double real = 0.0;
    if (!TextToDouble(text, length, real)) return false;
    long long readBack = 0;
    int readScale = 0;
    if (!RealToDecimal(real, scale, readBack, readScale) || readBack != digits) return false;
    value = real;
    return true;
}

// 1200 with scale 2 is stored as the integer 12, without passing through a double, and 1250 as the
// real 12.5. The kind is set after the conversion, so a refused decimal leaves the cell as it was.
bool DecimalToCell(long long digits, unsigned char scale, int declaredScale, CellValue& cell) {
    if (!FitsDeclaredScale(digits, scale, declaredScale)) return false;
    if (scale == 0) {
        cell.kind = CellValue::kInteger;
        cell.integer = digits;
        return true;
    }
    if (!DecimalToDouble(digits, scale, cell.real)) return false;
    cell.kind = CellValue::kReal;
    return true;
}

// A length of 0 can only mean refusal, since FormatDecimal writes at least one character.
std::size_t DecimalToText(long long digits, unsigned char scale, int declaredScale, char* buffer) {
    if (!FitsDeclaredScale(digits, scale, declaredScale)) return 0;
    return FormatDecimal(digits, scale, buffer);
}

// The longest result, LLONG_MIN, takes 20 characters. No terminating null is written, so callers
// need the length.
std::size_t FormatInteger(long long value, char* buffer) {
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + kIntegerTextSize, value).ptr -
                                    buffer);
}

std::size_t FormatReal(double value, char* buffer) {
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + kRealTextSize, value).ptr -
                                    buffer);
}

std::size_t FormatDecimal(long long digits, unsigned char scale, char* buffer) {
    char magnitude[kIntegerTextSize];
    // Negating in unsigned arithmetic is defined for LLONG_MIN too, whose magnitude does not fit a
    // long long.
    const unsigned long long absolute = digits < 0 ? 0ULL - static_cast<unsigned long long>(digits)
                                                   : static_cast<unsigned long long>(digits);
    const std::size_t length = static_cast<std::size_t>(
        std::to_chars(magnitude, magnitude + sizeof magnitude, absolute).ptr - magnitude);
    char* out = buffer;
    if (digits < 0) *out++ = '-';
    if (length > scale) {
        const std::size_t whole = length - scale;
        std::memcpy(out, magnitude, whole);
        out += whole;
        if (scale > 0) {
            *out++ = '.';
            std::memcpy(out, magnitude + whole, scale);
            out += scale;
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        // There are too few digits to reach the point: -5 with scale 3 has one digit, so two zeros
        // go in between and the text is -0.005.
        std::memset(out, '0', scale - length);
        out += scale - length;
        std::memcpy(out, magnitude, length);
        out += length;
    }
    return static_cast<std::size_t>(out - buffer);
}

std::size_t FormatDateTime(const COleDateTime& value, char* buffer) {
    if (value.GetStatus() != COleDateTime::valid) return 0;
    const int year = value.GetYear();
    if (year < 0) return 0;
    // For a four-digit year, nineteen characters and the null from snprintf fill the buffer of 20.
    // ParsePlainTimestamp reads this form back.
    const int written = std::snprintf(buffer, kDateTimeTextSize, "%04d-%02d-%02d %02d:%02d:%02d",
                                      year, value.GetMonth(), value.GetDay(), value.GetHour(),
                                      value.GetMinute(), value.GetSecond());
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

}  // namespace tarn::dbaccess
