// What the rowset's source files share: the file name of its reports and the
// step from a column's name to its number. Not installed.
#ifndef VESKDBACCESS_VESKDBAROWSETSUPPORT_H_
#define VESKDBACCESS_VESKDBAROWSETSUPPORT_H_

#include <climits>

#include "VeskDBAccess/VeskDBARowset.h"

namespace veskdba {

// Every report of the rowset names this file, whichever source made it.
inline constexpr char kRowsetSourceFile[] = "VeskDBARowset";

// Runs `operation` on the number of the column called `name`, exactly as
// spelled; 0 when the rowset cannot name the column (GetColumnNo reports).
template <class Operation>
int OnColumnNamed(CVeskDBARowset1& rowset, const char* name, Operation operation) {
    unsigned long column = 0;
    if (rowset.GetColumnNo(name, column) == 0) return 0;
    return operation(column);
}

// IsEncodeColumn for a column number as the rowset's operations take it. The
// classification counts columns in 32 bits: a larger number names no column,
// and is never narrowed to one that does.
inline int EncodingOfColumn(CVeskDBARowset1& rowset, unsigned long column,
                            CVeskDBARowset1::ColumnType& type) {
    type = CVeskDBARowset1::EncodeNone;
    if (column > UINT_MAX) return 0;
    return rowset.IsEncodeColumn(static_cast<unsigned int>(column), type);
}

inline bool IsEncodedColumn(CVeskDBARowset1& rowset, unsigned long column) {
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    return EncodingOfColumn(rowset, column, type) != 0;
}

}  // namespace veskdba

#endif  // VESKDBACCESS_VESKDBAROWSETSUPPORT_H_
