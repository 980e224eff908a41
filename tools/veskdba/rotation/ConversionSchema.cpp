/*
 * Reads a column's declared type from the database's catalog and builds the statements that swap
 * one column for another. The type that DeclaredType returns goes unquoted into AddColumn, so it
 * is checked first, while table and column names are quoted. The values have to be copied between
 * AddColumn and ReplaceColumn, which drops the old column with all it holds. SQLite and PostgreSQL
 * differ in the catalog query, in how a table's name is matched and in the lock.
 */
#include "rotation/ConversionSchema.h"

#include <strings.h>

#include <optional>

#include "Ref.h"
#include "ToolError.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"

namespace veskdba {
namespace {

// Every column of every table a bare name reaches: the table is picked out
// by reading, so that its name never goes into the SQL.
const char kSqliteColumns[] =
    "SELECT m.name, p.name, p.type FROM sqlite_master AS m, pragma_table_info(m.name) AS p"
    " WHERE m.type = 'table'";
// System columns have an attnum below 1, and a dropped column keeps its row in pg_attribute, so
// both are filtered out. The kinds 'r' and 'p' are ordinary and partitioned tables, and
// format_type puts the length or precision back into the type's name.
const char kPostgreSQLColumns[] =
    "SELECT c.relname, a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod)"
    " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid"
    " WHERE a.attnum > 0 AND NOT a.attisdropped AND c.relkind IN ('r', 'p')"
    " AND pg_catalog.pg_table_is_visible(c.oid)";

// Words, numbers in parentheses and commas: "character varying(200)",
// "NUMERIC(10, 2)". Nothing that quotes, ends or comments out a statement.
bool IsPlainType(const std::string& type) {
    // An empty type passes, as SQLite allows a column without one. "timestamp(3) without time
    // zone" passes too, while "integer[]" is refused for its brackets.
    return type.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
               "0123456789_ (),") == std::string::npos;
}

std::string Text(CVeskDBARowset1& rowset, unsigned long column, const std::string& what) {
    CString value;
    int isNull = 0;
    if (!rowset.GetColumn(column, value, isNull)) ThrowRowsetFailure(rowset, what);
    return value.str();
}

}  // namespace

// SQLite takes a table's name in any letter case; PostgreSQL as given, else
// folded to lower case, as the backend opens a table.
std::string DeclaredType(Connection& connection, const std::string& table,
                         const std::string& column) {
    const bool postgresql = IsPostgreSQL(connection.Target());
    const std::string shown = Cp932ToUtf8Lenient(table) + "." + Cp932ToUtf8Lenient(column);
    const std::string what = "cannot read the declared type of " + shown;
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(
        postgresql ? kPostgreSQLColumns : kSqliteColumns, TARNDBA_READONLY, what);
    // PostgreSQL may hold both "Orders" and "orders". For the table "Orders" the first fills
    // `exact` and the second `folded`, and keeping them apart lets the exact name win in whatever
    // order the catalog gives its rows.
    std::optional<std::string> exact;
    std::optional<std::string> folded;
    while (true) {
        // The end of the rows shows in IsEOF, so a false result here is a real failure and not the
        // end of the search.
        if (!rowset->MoveNext()) ThrowRowsetFailure(*rowset, what);
        if (rowset->IsEOF()) break;
        if (Text(*rowset, 2, what) != column) continue;
        const std::string name = Text(*rowset, 1, what);
        if (postgresql ? name == table : strcasecmp(name.c_str(), table.c_str()) == 0) {
            exact = Text(*rowset, 3, what);
        } else if (postgresql && name == AsciiLowerCase(table)) {
            folded = Text(*rowset, 3, what);
        }
    }
    const std::optional<std::string> type = exact ? exact : folded;
    if (!type) throw ToolError(what + ": the catalog has no such column");
    if (!IsPlainType(*type)) {
        throw ToolError(shown + " is declared " + Cp932ToUtf8Lenient(*type) +
                        ", which the tool does not copy into a new column: only types of "
                        "words and numbers");
    }
    return *type;
}

// Only the type is carried over: a default, NOT NULL or other constraint of the old column is not,
// and the new column is NULL in every row until it is filled. `declaredType` must come from
// DeclaredType, as it is not quoted.
void AddColumn(Connection& connection, const std::string& table, const std::string& column,
               const std::string& declaredType) {
    connection.Execute(
        "ALTER TABLE " + QuoteIdentifier(table) + " ADD COLUMN " + QuoteIdentifier(column) + " " +
            declaredType,
        "cannot add the column " + Cp932ToUtf8Lenient(column) + " to " + Cp932ToUtf8Lenient(table));
}

void ReplaceColumn(Connection& connection, const std::string& table, const std::string& dropped,
                   const std::string& kept, const std::string& name) {
    const std::string alter = "ALTER TABLE " + QuoteIdentifier(table);
    // The drop comes before the rename so that `name` may be the dropped column's own. Without
    // CASCADE, PostgreSQL refuses to drop a column that a view uses.
    connection.Execute(alter + " DROP COLUMN " + QuoteIdentifier(dropped),
                       "cannot drop the column " + Cp932ToUtf8Lenient(dropped) + " of " +
                           Cp932ToUtf8Lenient(table) +
                           " (an index, a key, a view or a trigger that uses it keeps it)");
    if (kept != name) RenameColumn(connection, table, kept, name);
}

void RenameColumn(Connection& connection, const std::string& table, const std::string& column,
                  const std::string& name) {
    connection.Execute("ALTER TABLE " + QuoteIdentifier(table) + " RENAME COLUMN " +
                           QuoteIdentifier(column) + " TO " + QuoteIdentifier(name),
                       "cannot rename the column " + Cp932ToUtf8Lenient(column) + " to " +
                           Cp932ToUtf8Lenient(name));
}

// This mode conflicts with the lock that INSERT, UPDATE and DELETE take, and with itself, but lets
// plain reads go on. PostgreSQL accepts LOCK TABLE only inside a transaction, so one must be open.
void LockTable(Connection& connection, const std::string& table) {
    if (!IsPostgreSQL(connection.Target())) return;
    connection.Execute("LOCK TABLE " + QuoteIdentifier(table) + " IN SHARE ROW EXCLUSIVE MODE",
                       "cannot lock " + Cp932ToUtf8Lenient(table));
}

}  // namespace veskdba
