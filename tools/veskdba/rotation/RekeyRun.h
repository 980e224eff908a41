// What the two ways of rekeying a table share: one transaction for the whole
// table, or one for each batch of rows.
#ifndef TOOLS_VESKDBA_REKEYRUN_H_
#define TOOLS_VESKDBA_REKEYRUN_H_

#include <VeskDBAccess.h>

#include <string>

#include "ToolError.h"
#include "rotation/RowRekey.h"
#include "session/Connection.h"

namespace veskdba {

// Rows, by what the rekey did with them.
struct RekeyCounts {
    unsigned long long read = 0;
    unsigned long long moved = 0;
    unsigned long long alreadyMoved = 0;
    unsigned long long nothing = 0;  // without an encrypted value
    unsigned long long movedByFinalPass = 0;

    void Count(RowRekey::Outcome outcome);
    void Add(const RekeyCounts& batch);
};

// "rekeyed N rows of T", then `how` (" in batches of 2"), then what else the
// counts hold, and a newline.
void PrintCounts(const RekeyCounts& counts, const std::string& tableName, const std::string& how);

// "row N", with the value of the first column when it is plain text (most
// often the key), so that a failing row can be found again.
std::string RowLabel(CVeskDBARowset1& rowset, unsigned long long ordinal);

// Rolls the transaction back and throws `error` as the user must hear it:
// with `rolledBack`, which says what the rollback undid, or with what is left
// when the rollback failed. `mayHaveWritten` once rows may have been written:
// a read of `table` (code page 932) after the rollback then proves that
// SQLite has put the old pages back, which it leaves undone, and the journal
// hot, when its rollback meets an I/O error.
[[noreturn]] void ThrowRolledBack(Connection& connection, const ConnectionTarget& target,
                                  const std::string& table, bool mayHaveWritten,
                                  const ToolError& error, const std::string& rolledBack);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_REKEYRUN_H_
