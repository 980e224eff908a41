// What the rowset's source files share: the file name of its reports and the
// step from a column's name to its number. Not installed.
#ifndef VESKDBACCESS_VESKDBAROWSETSUPPORT_H_
#define VESKDBACCESS_VESKDBAROWSETSUPPORT_H_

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

}  // namespace veskdba

#endif  // VESKDBACCESS_VESKDBAROWSETSUPPORT_H_
