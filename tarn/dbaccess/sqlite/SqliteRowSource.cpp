#include "tarn/dbaccess/sqlite/SqliteRowSource.h"

#include <cstring>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"
#include "tarn/dbaccess/sqlite/SqliteTableFacts.h"

namespace tarn::dbaccess {

namespace {

std::string TextOrEmpty(const char* text) { return text ? text : ""; }

bool IsQuery(const std::string& sql) {
    const std::size_t start = SkipSpaceAndComments(sql, 0);
    return IsKeywordAt(sql, start, "SELECT") || IsKeywordAt(sql, start, "WITH") ||
           IsKeywordAt(sql, start, "VALUES");
}

// "SELECT list FROM ..." as "SELECT list, rowid FROM ...": the rowid last,
// where ORDER BY 1, GROUP BY 1 and the caller's column numbers do not see it.
// "" for any other statement, and where a row is not one row of the table;
// an aggregate without GROUP BY is a column of no table, which the check of
// the columns' origins turns away.
std::string WithRowidSelected(const std::string& sql, const std::string& rowidName) {
    std::vector<TextSpan> items;
    std::size_t from = 0;
    if (!ReadSelectList(sql, items, from)) return std::string();
    return sql.substr(0, from) + ", " + rowidName + " " + sql.substr(from);
}

bool NamesNoTable(const Status& prepared) {
    static const char kNoSuchTable[] = "no such table";
    return std::strncmp(prepared.message(), kNoSuchTable, sizeof kNoSuchTable - 1) == 0;
}

}  // namespace

std::string SqliteRowidColumn::QualifiedTable() const {
    return QuoteIdentifier(schema) + "." + QuoteIdentifier(table);
}

Status SqliteRowSource::Prepare(SqliteConnection& connection, const char* source, bool updatable,
                                StatementHandle& statement) {
    if (!source) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    std::string sql;
    if (!connection.converter().ToUtf8(source, std::strlen(source), sql)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    bool isTable = !IsQuery(sql);
    std::string name = isTable ? sql : std::string();
    if (isTable) sql = "SELECT * FROM " + QuoteIdentifier(name);

    StatementHandle plain;
    Status prepared = connection.PrepareSingle(sql, plain);
    // A name that no table has may be a statement whose first word no query
    // begins with; any other failure (a lock, the schema) is the table's own.
    if (!prepared.ok() && isTable && NamesNoTable(prepared) && MayBeStatement(name)) {
        isTable = false;
        sql = std::move(name);
        name.clear();
        prepared = connection.PrepareSingle(sql, plain);
    }
    TARN_DBA_RETURN_IF_ERROR(std::move(prepared));
    if (!plain || sqlite3_column_count(plain.get()) == 0 || !sqlite3_stmt_readonly(plain.get())) {
        return TARN_DBA_ERROR(message::kNotARowSource, nullptr);
    }
    TARN_DBA_RETURN_IF_ERROR(DescribeColumns(connection, plain.get()));
    statement = std::move(plain);
    bool anyBinary = false;
    for (const SqliteSourceColumn& column : m_columns)
        anyBinary = anyBinary || column.declaredBinary();
    if (updatable || anyBinary) {
        TARN_DBA_RETURN_IF_ERROR(SelectRowid(connection, sql, isTable, name, statement));
    }
    if (isTable || !anyBinary) return Status();
    return SelectBlobsInPlace(connection, sql, statement);
}

Status SqliteRowSource::SelectRowid(SqliteConnection& connection, const std::string& sql,
                                    bool isTable, const std::string& name,
                                    StatementHandle& statement) {
    // A view names the table below it, whose rows are not the view's; a row
    // of a join is no table's row alone, even where all its columns are of
    // one table (a self-join, whose rowid SQLite may take from one instance),
    // and a subquery may hold a join and a column named "rowid".
    if ((!isTable && !NamesOneTable(sql)) || !FindSingleTable(statement.get()) ||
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
    m_rowids.push_back({m_schema, m_table, m_rowidName, rowidIndex()});
    if (isTable) {
        for (SqliteSourceColumn& column : m_columns) {
            column.fetchedAsType = column.declaredBinary();
            column.rowid = column.declaredBinary() ? 0 : -1;
        }
    }
    // A table's own columns need no check; a SELECT rewritten to give the
    // rowid must still give the same columns from the same table.
    const std::string withRowid = isTable
                                      ? "SELECT " + RowSelectList() + " FROM " + QualifiedTable()
                                      : WithRowidSelected(sql, m_rowidName);
    StatementHandle selecting;
    if (!withRowid.empty()) {
        // A statement that SQLite cannot compile with the rowid gives other
        // rows than a table's; any other failure (lack of memory) is one.
        Status prepared = connection.PrepareSingle(withRowid, selecting);
        if (!prepared.ok() && (sqlite3_errcode(connection.handle()) & 0xFF) != SQLITE_ERROR) {
            return prepared;
        }
    }
    if (!selecting || (!isTable && !MatchesWithRowid(selecting.get(), integerKey))) {
        // Not the rows of one table after all (a join, a compound, a view...).
        ForgetRowids();
        return Status();
    }
    statement = std::move(selecting);
    return Status();
}

void SqliteRowSource::ForgetRowids() {
    m_rowidName.clear();
    m_rowids.clear();
    for (SqliteSourceColumn& column : m_columns) {
        column.fetchedAsType = false;
        column.rowid = -1;
    }
}

std::string SqliteRowSource::QualifiedTable() const {
    return QuoteIdentifier(m_schema) + "." + QuoteIdentifier(m_table);
}

std::string SqliteRowSource::RowSelectList() const {
    std::string list;
    for (const SqliteSourceColumn& column : m_columns) {
        list += column.rowid >= 0 ? "typeof(" + QuoteIdentifier(column.origin) + ")"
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
    SqliteTableFacts facts;
    TARN_DBA_RETURN_IF_ERROR(ReadTableFacts(connection, m_schema, m_table, facts));
    m_rowidName = facts.rowidName;
    integerKey = facts.integerKey;
    rowidTable = facts.rowidTable;
    if (!rowidTable) return Status();
    for (SqliteSourceColumn& column : m_columns) {
        for (const std::string& generated : facts.generatedColumns) {
            if (column.origin == generated) column.generated = true;
        }
    }
    // A column named "rowid" hides SQLite's own, and then another name is used.
    MarkRowidAliases(integerKey, m_rowidName != "rowid");
    return Status();
}

// SQLite names the origin of rowid, oid and _rowid_ "rowid"; a table column
// of that name hides them, and then "rowid" is that column.
void SqliteRowSource::MarkRowidAliases(const std::string& integerKey, bool rowidHidden) {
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
