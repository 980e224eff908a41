#include "tarn/dbaccess/sqlite/SqliteTableFacts.h"

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"

namespace tarn::dbaccess {

namespace {

// SQLite's names of the rowid; one that no column of the table hides is used.
const char* const kRowidNames[] = {"rowid", "_rowid_", "oid"};

// Copies the text, because SQLite's pointer lasts only until the next step or finalize. NULL
// becomes an empty string.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? text : "";
}

// Column names are alike in either letter case.
bool HasColumnNamed(const std::vector<std::string>& names, const char* name) {
    for (const std::string& candidate : names) {
        if (EqualsIgnoringAsciiCase(candidate.c_str(), name)) return true;
    }
    return false;
}

// `sql` about the table: ?1 its name, ?2 its schema.
Status PrepareOnTable(SqliteConnection& connection, const char* sql, const std::string& schema,
                      const std::string& table, StatementHandle& statement) {
    TARN_DBA_RETURN_IF_ERROR(connection.PrepareSingle(sql, statement));
    int rc = sqlite3_bind_text(statement.get(), 1, table.data(), static_cast<int>(table.size()),
                               SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_text(statement.get(), 2, schema.data(), static_cast<int>(schema.size()),
                               SQLITE_TRANSIENT);
    }
    return rc == SQLITE_OK ? Status() : connection.Error(__FILE__, __LINE__, rc);
}

// The first row of `sql` about the table, if it gives one.
Status StepOnTable(SqliteConnection& connection, const char* sql, const std::string& schema,
                   const std::string& table, StatementHandle& statement, bool& found) {
    TARN_DBA_RETURN_IF_ERROR(PrepareOnTable(connection, sql, schema, table, statement));
    const int rc = sqlite3_step(statement.get());
    // SQLITE_DONE means no row and is no error. After SQLITE_ROW the statement stays on that row,
    // so the caller can read its columns.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection.Error(__FILE__, __LINE__, rc);
    found = rc == SQLITE_ROW;
    return Status();
}

Status IsRowidTable(SqliteConnection& connection, const std::string& schema,
                    const std::string& table, bool& rowidTable) {
    StatementHandle list;
    TARN_DBA_RETURN_IF_ERROR(StepOnTable(
        connection, "SELECT type, wr FROM pragma_table_list WHERE name = ?1 AND schema = ?2",
        schema, table, list, rowidTable));
    // `rowidTable` first says whether a row was found; the columns may be read only then, hence
    // the order of the tests. `wr` is 1 for a table WITHOUT ROWID.
    rowidTable = rowidTable && ColumnText(list.get(), 0) == "table" &&
                 sqlite3_column_int(list.get(), 1) == 0;
    return Status();
}

// A column declared INTEGER PRIMARY KEY DESC is a key of its own, kept in an
// index; every other INTEGER PRIMARY KEY of a rowid table is the rowid.
Status HasKeyIndex(SqliteConnection& connection, const std::string& schema,
                   const std::string& table, bool& indexed) {
    StatementHandle indexes;
    return StepOnTable(connection, "SELECT 1 FROM pragma_index_list(?1, ?2) WHERE origin = 'pk'",
                       schema, table, indexes, indexed);
}

Status ReadColumns(SqliteConnection& connection, const std::string& schema,
                   const std::string& table, SqliteTableFacts& facts) {
    StatementHandle columns;
    TARN_DBA_RETURN_IF_ERROR(
        PrepareOnTable(connection, "SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1, ?2)",
                       schema, table, columns));
    int keyColumns = 0;
    int rc;
    while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
        const std::string name = ColumnText(columns.get(), 0);
        facts.columns.push_back(name);
        // `pk` is 0 outside the primary key, otherwise the column's place in the key counted from
        // 1.
        if (sqlite3_column_int(columns.get(), 2) > 0) {
            ++keyColumns;
            // The declared type must be exactly INTEGER in any letter case; an INT PRIMARY KEY
            // does not alias the rowid. Each key column overwrites the last finding, so for
            // PRIMARY KEY (a, b) the result stands for b alone until the count of 2 clears it
            // below.
            facts.integerKey =
                EqualsIgnoringAsciiCase(ColumnText(columns.get(), 1).c_str(), "INTEGER")
                    ? name
                    : std::string();
        }
        const int hidden = sqlite3_column_int(columns.get(), 3);
        // SQLite gives 2 for a virtual generated column and 3 for a stored one.
        if (hidden == 2 || hidden == 3) facts.generatedColumns.push_back(name);
    }
    if (rc != SQLITE_DONE) return connection.Error(__FILE__, __LINE__, rc);
    if (keyColumns != 1) facts.integerKey.clear();
    if (facts.integerKey.empty()) return Status();
    bool indexed = false;
    TARN_DBA_RETURN_IF_ERROR(HasKeyIndex(connection, schema, table, indexed));
    if (indexed) facts.integerKey.clear();
    return Status();
}

}  // namespace

Status ReadTableFacts(SqliteConnection& connection, const std::string& schema,
                      const std::string& table, SqliteTableFacts& facts) {
    // Drops what an earlier call left, since the columns are appended.
    facts = SqliteTableFacts();
    bool rowidTable = false;
    TARN_DBA_RETURN_IF_ERROR(IsRowidTable(connection, schema, table, rowidTable));
    if (!rowidTable) return Status();
    TARN_DBA_RETURN_IF_ERROR(ReadColumns(connection, schema, table, facts));
    for (const char* candidate : kRowidNames) {
        // With a column named RowID, "rowid" would reach that column instead of the row's key, so
        // "_rowid_" is tried next.
        if (!HasColumnNamed(facts.columns, candidate)) {
            facts.rowidName = candidate;
            break;
        }
    }
    // When columns take all three names, the rowid is out of reach and the table counts as no
    // rowid table, though its columns stay filled in.
    facts.rowidTable = !facts.rowidName.empty();
    return Status();
}

}  // namespace tarn::dbaccess
