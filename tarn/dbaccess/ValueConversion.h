// Exact conversions between stored values and the types of the rowset's
// interface. A conversion that would lose anything (a fraction, a digit, a
// value out of range) reports false instead.
#ifndef TARN_DBACCESS_VALUECONVERSION_H_
#define TARN_DBACCESS_VALUECONVERSION_H_

#include <cstddef>

#include "platform/COleDateTime.h"
#include "tarn/dbaccess/CellValue.h"

namespace tarn::dbaccess {

// Buffer sizes for the Format functions.
constexpr std::size_t kIntegerTextSize = 24;
constexpr std::size_t kRealTextSize = 32;
constexpr std::size_t kDecimalTextSize = 280;  // the scale may be up to 255
constexpr std::size_t kDateTimeTextSize = 20;

// Text cells are read as decimal numbers ("12", "-3.50"; no exponent, no spaces).
bool CellToInteger(const CellValue& cell, long long& value);
bool CellToDouble(const CellValue& cell, double& value);
// `declaredScale` kNoScale keeps the value's own (smallest) scale.
bool CellToDecimal(const CellValue& cell, int declaredScale, long long& digits,
                   unsigned char& scale);
// ISO-8601 text: "YYYY-MM-DD", with " HH:MM[:SS]" or "THH:MM[:SS]", or "HH:MM[:SS]"
// alone (a time on 1899-12-30); fractions of a second must be zero.
bool CellToDateTime(const CellValue& cell, COleDateTime& value);

// digits x 10^-scale as the double that reads back as the same decimal.
bool DecimalToDouble(long long digits, unsigned char scale, double& value);
// The value to store for a decimal in a numeric column: an integer when it has
// no fraction, else the double that reads back exactly. False when it has more
// decimals than `declaredScale`, or no double holds it exactly.
bool DecimalToCell(long long digits, unsigned char scale, int declaredScale, CellValue& cell);
// The exact text of a decimal for a numeric column that keeps decimals as
// written; 0 when it has more decimals than `declaredScale`.
std::size_t DecimalToText(long long digits, unsigned char scale, int declaredScale, char* buffer);

// The text forms, ASCII and so the same in both code pages; they return the length.
std::size_t FormatInteger(long long value, char* buffer);
std::size_t FormatReal(double value, char* buffer);  // shortest text that reads back exactly
std::size_t FormatDecimal(long long digits, unsigned char scale, char* buffer);
// "YYYY-MM-DD HH:MM:SS"; 0 for a date that is not valid.
std::size_t FormatDateTime(const COleDateTime& value, char* buffer);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_VALUECONVERSION_H_
