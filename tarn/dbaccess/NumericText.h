// Text that a numeric column takes for a number: where it does, and whether
// the number it stores reads back as that very text. Both backends refuse a
// write that the column would change ("012", " 12", "+5", "12.0", "1e3").
#ifndef TARN_DBACCESS_NUMERICTEXT_H_
#define TARN_DBACCESS_NUMERICTEXT_H_

#include <cstddef>

#include "tarn/dbaccess/CellValue.h"

namespace tarn::dbaccess {

// Where SQLite's numeric affinity takes the text for a number: all of it a
// decimal literal, [+-]digits[.digits][(e|E)[+-]digits] with a digit before
// the exponent, white space around it allowed. `literal` and `length` give the
// literal; `integral` when it has neither a point nor an exponent. Hexadecimal
// is no number to it.
bool FindNumericLiteral(const char* text, std::size_t size, const char*& literal,
                        std::size_t& length, bool& integral);

enum class NumericTextFate { kNotANumber, kReadsBackAsWritten, kReadsBackChanged };

// What a numeric column makes of the text `text.bytes`: no number at all, or
// `number`, which reads back as this very text or as another. The column
// stores an integer where an integral literal fits one, else a real, which
// becomes an integer when it is whole and inside the range of integers;
// `realColumn` gives back every number as a real. A literal that no finite
// double is near reads back changed.
NumericTextFate FateOfNumericText(const CellValue& text, bool realColumn, CellValue& number);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_NUMERICTEXT_H_
