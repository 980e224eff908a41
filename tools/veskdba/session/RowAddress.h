// A row named on the command line: KEY=VALUE, the row whose column KEY reads
// VALUE, or on SQLite a rowid. The library binds no values into a SELECT, so
// the row is found by reading the table, or by a WHERE clause only where the
// value goes in as validated digits.
#ifndef TOOLS_VESKDBA_ROWADDRESS_H_
#define TOOLS_VESKDBA_ROWADDRESS_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "session/Connection.h"

namespace veskdba {

struct RowAddress {
    std::optional<long long> rowId;
    std::string keyColumn;  // code page 932
    std::string keyValue;   // code page 932
    std::string shown;      // "row N" or "row with KEY = VALUE", UTF-8
};

// ROW as given, in UTF-8. Throws UsageError.
RowAddress ParseRow(const std::string& text);

// The SELECT whose rows include the addressed row of `table` (code page 932):
// the row by its rowid, the rows whose integer key is the whole number
// VALUE, else the whole table. `what` names it in an error.
std::string RowsetSource(Connection& connection, const std::string& table, const RowAddress& row,
                         const std::string& what);

// Moves the cursor onto the next addressed row: for a rowid the next row,
// else the next whose key column reads as the value (compared as decoded
// text). False at the end. Throws ToolError naming `what`.
bool MoveToRow(CVeskDBARowset1& rowset, const std::string& table, const RowAddress& row,
               const std::string& what);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWADDRESS_H_
