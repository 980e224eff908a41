#include "tarn/dbaccess/sqlite/SqliteRowSource.h"

#include <cstring>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"

namespace tarn::dbaccess {

namespace {

// SQLite's names of the rowid; one that no column of the table hides is used.
const char* const kRowidNames[] = {"rowid", "_rowid_", "oid"};

std::string TextOrEmpty(const char* text) { return text ? text : ""; }

std::string ColumnText(sqlite3_stmt* statement, int column) {
    return TextOrEmpty(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

bool IsQuery(const std::string& sql) {
    const std::size_t start = SkipSpaceAndComments(sql, 0);
    return IsKeywordAt(sql, start, "SELECT") || IsKeywordAt(sql, start, "WITH") ||
           IsKeywordAt(sql, start, "VALUES");
}

// "SELECT list FROM ..." as "SELECT list, rowid FROM ...": the rowid last,
// where ORDER BY 1, GROUP BY 1 and the caller's column numbers do not see it.
// "" for any other statement, and where a row is not one row of the table:
// DISTINCT, GROUP BY and HAVING merge rows (and a rowid would change which
// rows DISTINCT gives). No fact of a prepared statement shows either, so the
// text is read for them; an aggregate without GROUP BY is a column of no
// table, which the check of the columns' origins turns away.
std::string WithRowidSelected(const std::string& sql, const std::string& rowidName) {
    std::size_t position = SkipSpaceAndComments(sql, 0);
    if (!IsKeywordAt(sql, position, "SELECT")) return std::string();
    position = SkipSpaceAndComments(sql, position + std::strlen("SELECT"));
    if (IsKeywordAt(sql, position, "DISTINCT")) return std::string();
    const std::size_t from = FindTopLevelKeyword(sql, position, "FROM");
    if (from == std::string::npos || FindTopLevelKeyword(sql, from, "GROUP") != std::string::npos ||
        FindTopLevelKeyword(sql, from, "HAVING") != std::string::npos) {
        return std::string();
    }
    return sql.substr(0, from) + ", " + rowidName + " " + sql.substr(from);
}

// Column names are alike in either letter case.
bool HasColumnNamed(const std::vector<std::string>& names, const char* name) {
    for (const std::string& candidate : names) {
        if (EqualsIgnoringAsciiCase(candidate.c_str(), name)) return true;
    }
    return false;
}

}  // namespace

Status SqliteRowSource::Prepare(SqliteConnection& connection, const char* source, bool updatable,
                                StatementHandle& statement) {
    if (!source) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    std::string sql;
    if (!connection.converter().ToUtf8(source, std::strlen(source), sql)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    const bool isTable = !IsQuery(sql);
    const std::string name = isTable ? sql : std::string();
    if (isTable) sql = "SELECT * FROM " + QuoteIdentifier(name);

    StatementHandle plain;
    TARN_DBA_RETURN_IF_ERROR(connection.PrepareSingle(sql, plain));
    if (!plain || sqlite3_column_count(plain.get()) == 0 || !sqlite3_stmt_readonly(plain.get())) {
        return TARN_DBA_ERROR(message::kNotARowSource, nullptr);
    }
    TARN_DBA_RETURN_IF_ERROR(DescribeColumns(connection, plain.get()));
    statement = std::move(plain);
    bool anyBinary = false;
    for (const SqliteSourceColumn& column : m_columns)
        anyBinary = anyBinary || column.declaredBinary();
    if (!updatable && !anyBinary) return Status();
    // A view names the table below it, whose rows are not the view's.
    if (!FindSingleTable(statement.get()) ||
        (isTable && !EqualsIgnoringAsciiCase(m_table.c_str(), name.c_str()))) {
        return Status();
    }

    bool rowidTable = false;
    std::string integerKey;
    TARN_DBA_RETURN_IF_ERROR(ReadTable(connection, rowidTable, integerKey));
    if (!rowidTable) {
        m_rowidName.clear();
        return Status();
    }
    if (isTable) {
        for (SqliteSourceColumn& column : m_columns) column.fetchedAsType = column.declaredBinary();
    }
    // A table's own columns need no check; a SELECT rewritten to give the
    // rowid must still give the same columns from the same table.
    const std::string withRowid = isTable
                                      ? "SELECT " + RowSelectList() + " FROM " + QualifiedTable()
                                      : WithRowidSelected(sql, m_rowidName);
    StatementHandle selecting;
    if (withRowid.empty() || !connection.PrepareSingle(withRowid, selecting).ok() || !selecting ||
        (!isTable && !MatchesWithRowid(selecting.get(), integerKey))) {
        // Not the rows of one table after all (a join, a compound, a view...).
        m_rowidName.clear();
        for (SqliteSourceColumn& column : m_columns) column.fetchedAsType = false;
        return Status();
    }
    statement = std::move(selecting);
    return Status();
}

std::string SqliteRowSource::QualifiedTable() const {
    return QuoteIdentifier(m_schema) + "." + QuoteIdentifier(m_table);
}

std::string SqliteRowSource::RowSelectList() const {
    std::string list;
    for (const SqliteSourceColumn& column : m_columns) {
        list += column.declaredBinary() ? "typeof(" + QuoteIdentifier(column.origin) + ")"
                                        : QuoteIdentifier(column.origin);
        list += ", ";
    }
    return list + m_rowidName;
}

Status SqliteRowSource::WritesAlone(SqliteConnection& connection, bool& alone) const {
    // A TEMP trigger may fire on a table of any schema.
    const std::string sql =
        "SELECT NOT EXISTS (SELECT 1 FROM temp.sqlite_schema WHERE type = 'trigger') AND "
        "NOT EXISTS (SELECT 1 FROM " +
        QuoteIdentifier(m_schema) +
        ".sqlite_schema WHERE type = 'trigger' OR (name = ?1 AND sql LIKE '%CONFLICT%') OR "
        "((SELECT foreign_keys FROM pragma_foreign_keys) AND sql LIKE '%REFERENCES%'))";
    StatementHandle statement;
    TARN_DBA_RETURN_IF_ERROR(connection.PrepareSingle(sql, statement));
    int rc = sqlite3_bind_text(statement.get(), 1, m_table.data(), static_cast<int>(m_table.size()),
                               SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) return connection.Error(__FILE__, __LINE__, rc);
    alone = sqlite3_column_int(statement.get(), 0) != 0;
    return Status();
}

Status SqliteRowSource::DescribeColumns(SqliteConnection& connection, sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    m_columns.assign(static_cast<std::size_t>(count), SqliteSourceColumn());
    for (int i = 0; i < count; ++i) {
        SqliteSourceColumn& column = m_columns[static_cast<std::size_t>(i)];
        const std::string name = TextOrEmpty(sqlite3_column_name(statement, i));
        if (!connection.converter().ToCp932(name.data(), name.size(), column.info.name)) {
            return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
        }
        const char* declared = sqlite3_column_decltype(statement, i);
        column.origin = TextOrEmpty(sqlite3_column_origin_name(statement, i));
        column.affinity = AffinityOf(declared);
        // A table column without a declared type stores every value as given,
        // text as text: a character column, whatever its rows hold.
        column.typedByValue = !ApplyDeclaredType(declared, column.info) && column.origin.empty();
    }
    return Status();
}

bool SqliteRowSource::FindSingleTable(sqlite3_stmt* statement) {
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const char* schema = sqlite3_column_database_name(statement, i);
        const char* table = sqlite3_column_table_name(statement, i);
        if (!schema || !table) return false;
        if (i == 0) {
            m_schema = schema;
            m_table = table;
        } else if (m_schema != schema || m_table != table) {
            return false;
        }
    }
    return true;
}

Status SqliteRowSource::ReadTable(SqliteConnection& connection, bool& rowidTable,
                                  std::string& integerKey) {
    StatementHandle list;
    TARN_DBA_RETURN_IF_ERROR(PrepareOnTable(
        connection, "SELECT type, wr FROM pragma_table_list WHERE name = ?1 AND schema = ?2",
        list));
    int rc = sqlite3_step(list.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection.Error(__FILE__, __LINE__, rc);
    rowidTable = rc == SQLITE_ROW && ColumnText(list.get(), 0) == "table" &&
                 sqlite3_column_int(list.get(), 1) == 0;
    if (!rowidTable) return Status();

    StatementHandle columns;
    TARN_DBA_RETURN_IF_ERROR(PrepareOnTable(
        connection, "SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1, ?2)", columns));
    std::vector<std::string> names;
    int keyColumns = 0;
    while ((rc = sqlite3_step(columns.get())) == SQLITE_ROW) {
        const std::string name = ColumnText(columns.get(), 0);
        names.push_back(name);
        if (sqlite3_column_int(columns.get(), 2) > 0) {
            ++keyColumns;
            integerKey = EqualsIgnoringAsciiCase(ColumnText(columns.get(), 1).c_str(), "INTEGER")
                             ? name
                             : std::string();
        }
        const int hidden = sqlite3_column_int(columns.get(), 3);
        for (SqliteSourceColumn& column : m_columns) {
            if (column.origin == name && (hidden == 2 || hidden == 3)) column.generated = true;
        }
    }
    if (rc != SQLITE_DONE) return connection.Error(__FILE__, __LINE__, rc);
    if (keyColumns != 1) integerKey.clear();
    if (!integerKey.empty()) {
        bool indexed = false;
        TARN_DBA_RETURN_IF_ERROR(HasKeyIndex(connection, indexed));
        if (indexed) integerKey.clear();
    }
    MarkRowidAliases(names, integerKey);

    m_rowidName.clear();
    for (const char* candidate : kRowidNames) {
        if (!HasColumnNamed(names, candidate)) {
            m_rowidName = candidate;
            break;
        }
    }
    rowidTable = !m_rowidName.empty();
    return Status();
}

Status SqliteRowSource::PrepareOnTable(SqliteConnection& connection, const char* sql,
                                       StatementHandle& statement) const {
    TARN_DBA_RETURN_IF_ERROR(connection.PrepareSingle(sql, statement));
    int rc = sqlite3_bind_text(statement.get(), 1, m_table.data(), static_cast<int>(m_table.size()),
                               SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) {
        rc = sqlite3_bind_text(statement.get(), 2, m_schema.data(),
                               static_cast<int>(m_schema.size()), SQLITE_TRANSIENT);
    }
    return rc == SQLITE_OK ? Status() : connection.Error(__FILE__, __LINE__, rc);
}

// A column declared INTEGER PRIMARY KEY DESC is a key of its own, kept in an
// index; every other INTEGER PRIMARY KEY of a rowid table is the rowid.
Status SqliteRowSource::HasKeyIndex(SqliteConnection& connection, bool& indexed) {
    StatementHandle indexes;
    TARN_DBA_RETURN_IF_ERROR(PrepareOnTable(
        connection, "SELECT 1 FROM pragma_index_list(?1, ?2) WHERE origin = 'pk'", indexes));
    const int rc = sqlite3_step(indexes.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return connection.Error(__FILE__, __LINE__, rc);
    indexed = rc == SQLITE_ROW;
    return Status();
}

// SQLite names the origin of rowid, oid and _rowid_ "rowid"; a table column
// of that name hides them, and then "rowid" is that column.
void SqliteRowSource::MarkRowidAliases(const std::vector<std::string>& tableColumns,
                                       const std::string& integerKey) {
    const bool rowidHidden = HasColumnNamed(tableColumns, "rowid");
    for (SqliteSourceColumn& column : m_columns) {
        column.rowidAlias = (!integerKey.empty() && column.origin == integerKey) ||
                            (!rowidHidden && column.origin == "rowid");
    }
}

bool SqliteRowSource::MatchesWithRowid(sqlite3_stmt* statement,
                                       const std::string& integerKey) const {
    const int rowid = rowidIndex();
    if (sqlite3_column_count(statement) != rowid + 1) return false;
    for (int i = 0; i <= rowid; ++i) {
        const char* schema = sqlite3_column_database_name(statement, i);
        const char* table = sqlite3_column_table_name(statement, i);
        const char* origin = sqlite3_column_origin_name(statement, i);
        if (!schema || !table || !origin || m_schema != schema || m_table != table) return false;
        if (i == rowid) {
            // The rowid itself, which SQLite names "rowid" or after the
            // INTEGER PRIMARY KEY that stands for it.
            if (!EqualsIgnoringAsciiCase(origin, "rowid") &&
                (integerKey.empty() || !EqualsIgnoringAsciiCase(origin, integerKey.c_str()))) {
                return false;
            }
        } else if (m_columns[static_cast<std::size_t>(i)].origin != origin) {
            return false;
        }
    }
    return true;
}

}  // namespace tarn::dbaccess
