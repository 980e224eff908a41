// The text forms that typed values take before they are stored in an encoded
// column, and the length budget of a string bound for an encrypted column.
#ifndef VESKDBACCESS_VESKDBAVALUETEXT_H_
#define VESKDBACCESS_VESKDBAVALUETEXT_H_

#include "platform/CString.h"
#include "platform/WinTypes.h"

namespace veskdba {

// "%ld": decimal, "-" before a negative value. A short is widened with its
// sign and an unsigned char without, by the caller's conversion to long.
CString IntegerText(long value);

// "%f" (fixed point, six digits after the point) when that text reads back
// as `value`; otherwise the shortest text that does, which may have an
// exponent ("1e-07", "0.30000000000000004").
CString DoubleText(double value);

// The decimal number value / 10^scale: at least one digit before the point,
// exactly `scale` digits after it (no point for scale 0), "-" before a
// negative value. INT64_MIN and scales up to 255 included.
CString DecimalText(__int64 value, unsigned char scale);

// Wipes the bytes of a text that held a plain value, then empties it.
void WipeText(CString& text);

// The most bytes of plain text that an encrypted column of `columnSize` bytes
// is given: ((size / 4) * 3 - 17) / 16 * 16 - 1 in 32-bit signed arithmetic,
// so negative below 44. A size beyond the 32-bit signed range counts as the
// largest one, not as a negative number.
int EncryptedStringLimit(unsigned long columnSize);

}  // namespace veskdba

#endif  // VESKDBACCESS_VESKDBAVALUETEXT_H_
