// The values a command sets on one row, each checked against its column before
// anything is written: the column found by its given or plain name, the key
// an encrypted column needs, and an encoded text that fits whole.
#ifndef TOOLS_VESKDBA_ROWVALUES_H_
#define TOOLS_VESKDBA_ROWVALUES_H_

#include <VeskDBAccess.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/Assignment.h"

namespace veskdba {

// One value as it will be set: its column's stored name, and whether that is
// a BLOB, which takes a file as blob-put does.
struct Setting {
    CString stored;
    bool isBLOB;
    Assignment assignment;
    long long fileSize;  // a BLOB's file as it was checked
};

// Checks each of `assignments` on the rowset of `table` (code page 932) and
// reads the text files, so that nothing is written before every value is
// known good; a column given twice is a UsageError. Throws ToolError.
std::vector<Setting> PrepareSettings(CVeskDBARowset1& rowset, const std::string& table,
                                     std::vector<Assignment> assignments,
                                     const CVeskDBAEncryptionKey& key);

// Sets the values on the rowset's new or current row and writes it. Throws
// ToolError.
void WriteSettings(CVeskDBARowset1& rowset, const std::vector<Setting>& settings);

// The library cuts an encrypted text to what its column holds, and a
// database may cut or refuse an encoded one: a value goes in whole or not at
// all. The words that say why `value` (code page 932) is longer than the
// encoded column `stored`, named `shownColumn` (UTF-8), holds; none when it
// fits.
std::optional<std::string> TooLongForColumn(CVeskDBARowset1& rowset, const CString& stored,
                                            const std::string& shownColumn,
                                            const std::string& value);

// Whether any of `settings` writes a TnENEA_ column, whose key must be proven.
bool WritesEncrypted(CVeskDBARowset1& rowset, const std::vector<Setting>& settings);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWVALUES_H_
