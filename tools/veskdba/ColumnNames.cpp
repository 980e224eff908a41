#include "ColumnNames.h"

#include "ErrorReport.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {

// ResolveColumnName takes a lookup that fails for a column that is not
// there and goes on: each candidate is asked again in its order (answers are
// cached, failures are not), so that a failing lookup is told as one.
CString ResolveColumn(CVeskDBARowset1& rowset, const std::string& name, const std::string& table) {
    CString stored;
    if (rowset.ResolveColumnName(name.c_str(), stored)) return stored;
    // The empty prefix asks for the name as given, before any encoded form: "memo" is tried as
    // memo, TnEN64_memo, TnEN16_memo and TnENEA_memo. A candidate found now is returned, although
    // the library's own lookup did not give it.
    for (const char* prefix : {"", "TnEN64_", "TnEN16_", "TnENEA_"}) {
        const CString candidate = CString(prefix) + CString(name.c_str());
        int exists = 0;
        if (!rowset.IsColumnExist(candidate, exists)) {
            ThrowFailure("cannot look up column " + Cp932ToUtf8Lenient(name),
                         {&rowset, rowset.GetTarnDBARowset()});
        }
        if (exists) return candidate;
    }
    // Reached only when all four lookups succeeded and answered that the column is not there.
    throw ToolError(Cp932ToUtf8Lenient(table) + " has no column " + Cp932ToUtf8Lenient(name) +
                    " (nor TnEN64_, TnEN16_ or TnENEA_ + that name)");
}

bool IsEncryptedColumn(CVeskDBARowset1& rowset, const CString& storedName) {
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    return rowset.IsEncodeColumn(storedName, type) && type == CVeskDBARowset1::EncodeEA;
}

void RequireKeyFor(CVeskDBARowset1& rowset, const CString& storedName,
                   const CTarnBpEncryptionKey& key) {
    // The test for an empty key comes first, so no column is looked up when a key was given. An
    // empty key is accepted for columns that are not encrypted.
    if (key.IsEmpty() && IsEncryptedColumn(rowset, storedName)) {
        throw ToolError("column " + Cp932ToUtf8Lenient(storedName.str()) +
                        " is encrypted: give its key with --key FILE");
    }
}

}  // namespace veskdba
