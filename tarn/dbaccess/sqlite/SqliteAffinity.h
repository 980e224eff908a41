// What SQLite's column affinity would make of a value written into a column,
// and the value to bind in its place so that the column stores what was given.
#ifndef TARN_DBACCESS_SQLITE_SQLITEAFFINITY_H_
#define TARN_DBACCESS_SQLITE_SQLITEAFFINITY_H_

#include <cmath>

#include "tarn/dbaccess/CellValue.h"
#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/ValueConversion.h"

namespace tarn::dbaccess {

// Sets `bound` to what to bind for `value` so that a column of `affinity`
// stores it unchanged: mostly `value` itself. A real bound for a text column
// becomes text that reads back as the same double, kept in `buffer`; a text
// that a numeric column would turn into a number becomes that number. False
// when the column would still change the value: an integer that no double
// holds, for a real column; a text whose number reads back otherwise ("012",
// " 12", "1e3", "12.0" in a numeric column).
bool ValueToBind(Affinity affinity, const CellValue& value, char (&buffer)[kRealTextSize],
                 CellValue& bound);

// Whether a column of `affinity` stores `bound` exactly as bound, so that it
// reads back with the same storage class and value: NULL and BLOB values
// everywhere, and a value of the class that the affinity keeps (a REAL column
// keeps no -0.0, which it stores as an integer zero). Text is valid UTF-8.
// Inline: a row writer asks it for every column of every row it writes.
inline bool StoresAsBound(Affinity affinity, const CellValue& bound) {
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

#endif  // TARN_DBACCESS_SQLITE_SQLITEAFFINITY_H_
