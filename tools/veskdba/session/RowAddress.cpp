#include "session/RowAddress.h"

#include "ToolError.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

// GetColumnType's codes of the integer columns.
constexpr unsigned short kIntegerTypes[] = {2, 3, 17, 20};

bool IsIntegerColumn(CVeskDBARowset1& rowset, const CString& stored) {
    unsigned short type = 0;
    if (!rowset.GetColumnType(stored.GetString(), type)) {
        ThrowRowsetFailure(rowset,
                           "cannot read the type of column " + Cp932ToUtf8Lenient(stored.str()));
    }
    for (const unsigned short integer : kIntegerTypes) {
        if (type == integer) return true;
    }
    return false;
}

}  // namespace

RowAddress ParseRow(const std::string& text) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        const long long rowId = ParseRowId(text);
        return {rowId, "", "", "row " + std::to_string(rowId)};
    }
    if (equals == 0) throw UsageError("KEY is missing in ROW '" + text + "'");
    return {std::nullopt, Utf8ToCp932(text.substr(0, equals), "KEY"),
            Utf8ToCp932(text.substr(equals + 1), "VALUE"),
            "row with " + text.substr(0, equals) + " = " + text.substr(equals + 1)};
}

// A value spliced into SQL could change what the statement does: a row by a
// key of integers is found by a WHERE clause only when the value is a whole
// number, which goes in as digits, and other rows by reading the table.
// MoveToRow then compares the key as text.
std::string RowsetSource(Connection& connection, const std::string& table, const RowAddress& row,
                         const std::string& what) {
    if (row.rowId) return SelectRowById(table, *row.rowId);
    long long number = 0;
    try {
        number = ParseRowId(row.keyValue);
    } catch (const UsageError&) {
        return SelectAllFrom(table);
    }
    const Ref<CVeskDBARowset1> columns =
        connection.OpenRowset(SelectAllFrom(table) + " LIMIT 0", TARNDBA_READONLY, what);
    const CString key = ResolveColumn(*columns, row.keyColumn, table);
    if (!IsIntegerColumn(*columns, key)) return SelectAllFrom(table);
    return SelectAllFrom(table) + " WHERE " + QuoteIdentifier(key.str()) + " = " +
           std::to_string(number);
}

bool MoveToRow(CVeskDBARowset1& rowset, const std::string& table, const RowAddress& row,
               const std::string& what) {
    const CString keyColumn = row.rowId ? CString() : ResolveColumn(rowset, row.keyColumn, table);
    while (true) {
        if (!rowset.MoveNext()) ThrowRowsetFailure(rowset, what);
        if (rowset.IsEOF()) return false;
        if (row.rowId) return true;
        CString value;
        int isNull = 0;
        if (!rowset.GetColumn(keyColumn.GetString(), value, isNull)) {
            ThrowRowsetFailure(rowset, what);
        }
        if (!isNull && value.str() == row.keyValue) return true;
    }
}

}  // namespace veskdba
