#include "ColumnNames.h"

#include "ErrorReport.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {

CString ResolveColumn(CVeskDBARowset1& rowset, const std::string& name, const std::string& table) {
    CString stored;
    if (!rowset.ResolveColumnName(name.c_str(), stored)) {
        if (rowset.HasTarnErrorInfo()) {
            ThrowFailure("cannot look up column " + Cp932ToUtf8Lenient(name),
                         {&rowset, rowset.GetTarnDBARowset()});
        }
        throw ToolError(Cp932ToUtf8Lenient(table) + " has no column " + Cp932ToUtf8Lenient(name) +
                        " (nor TnEN64_, TnEN16_ or TnENEA_ + that name)");
    }
    return stored;
}

bool IsEncryptedColumn(CVeskDBARowset1& rowset, const CString& storedName) {
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    return rowset.IsEncodeColumn(storedName, type) && type == CVeskDBARowset1::EncodeEA;
}

void RequireKeyFor(CVeskDBARowset1& rowset, const CString& storedName,
                   const CTarnBpEncryptionKey& key) {
    if (key.IsEmpty() && IsEncryptedColumn(rowset, storedName)) {
        throw ToolError("column " + Cp932ToUtf8Lenient(storedName.str()) +
                        " is encrypted: give its key with --key FILE");
    }
}

}  // namespace veskdba
