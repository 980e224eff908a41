/*
 * Finds a numeric key for a table and cuts the table into consecutive key ranges. A caller takes a
 * range from NextBatch, passes it to Lock and then to Open, and gives its last key as `after` to
 * the next call. The SQL of Lock and Open takes its bounds from the same Within, so both address
 * the same stretch of keys. The object keeps no position of its own; the caller holds it.
 */
#include "rotation/RowOrder.h"

#include <strings.h>

#include "ToolError.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

// SQLite's names of the rowid; a column of the table may take one over.
const char* const kRowidNames[] = {"rowid", "_rowid_", "oid"};

// The unique keys of one NOT NULL integer column of the tables that a bare
// name reaches, primary keys first. The table is picked out by reading, so
// that its name never goes into the SQL.
const char kIntegerKeys[] =
    "SELECT c.relname, a.attname FROM pg_catalog.pg_index i"
    " JOIN pg_catalog.pg_class c ON c.oid = i.indrelid"
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = i.indkey[0]"
    " WHERE i.indisunique AND i.indisvalid AND i.indpred IS NULL AND i.indexprs IS NULL"
    " AND i.indnkeyatts = 1 AND a.attnotnull"
    " AND a.atttypid IN ('int2'::regtype, 'int4'::regtype, 'int8'::regtype)"
    " AND pg_catalog.pg_table_is_visible(c.oid)"
    " ORDER BY i.indisprimary DESC, i.indexrelid";

RowKey FindRowid(Connection& connection, const std::string& table, const std::string& command) {
    const std::string shown = Cp932ToUtf8Lenient(table);
    // LIMIT 0 gives the column names without reading a row.
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(
        SelectAllFrom(table) + " LIMIT 0", TARNDBA_READONLY, "cannot open table " + shown);
    const std::vector<ColumnFacts> columns = ListColumns(*rowset);
    for (const char* name : kRowidNames) {
        bool taken = false;
        // SQLite compares names without regard to ASCII case, so a column RowID hides rowid; with
        // a column _rowid_ as well, oid is left.
        for (const ColumnFacts& column : columns) taken |= strcasecmp(column.stored, name) == 0;
        if (taken) continue;
        // Bare: SQLite takes a quoted name that no column has for a string.
        connection.OpenRowset(
            std::string("SELECT ") + name + " FROM " + QuoteIdentifier(table) + " LIMIT 0",
            TARNDBA_READONLY,
            "cannot read the rowids of " + shown + " (a table WITHOUT ROWID has none: " + command +
                " it without --batch)");
        // No column is given, because SELECT * does not return the rowid under this name.
        return {name, std::nullopt};
    }
    throw ToolError(command + " --batch walks an SQLite table by its rowid, which the columns of " +
                    shown + " hide: " + command + " it without --batch");
}

// As the backend opens a table by name: as given, else folded to lower case.
RowKey FindIntegerKey(Connection& connection, const std::string& table,
                      const std::string& command) {
    const std::string what = "cannot read the keys of " + Cp932ToUtf8Lenient(table);
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(kIntegerKeys, TARNDBA_READONLY, what);
    std::string folded;
    while (true) {
        if (!rowset->MoveNext()) ThrowRowsetFailure(*rowset, what);
        if (rowset->IsEOF()) break;
        CString name;
        CString column;
        int isNull = 0;
        if (!rowset->GetColumn(1UL, name, isNull) || !rowset->GetColumn(2UL, column, isNull)) {
            ThrowRowsetFailure(*rowset, what);
        }
        // An exact match ends the search, and the query's order makes it the primary key where
        // that qualifies. The folded name is just remembered, since an exact one may still follow:
        // for Docs, a row of docs read first gives way to a later row of Docs.
        if (name.str() == table) return {QuoteIdentifier(column.str()), column};
        // The first folded match is kept, again so that a primary key wins over other unique keys.
        if (folded.empty() && name.str() == AsciiLowerCase(table)) folded = column.str();
    }
    if (!folded.empty()) return {QuoteIdentifier(folded), CString(folded.c_str())};
    throw ToolError(command +
                    " --batch walks a table in the order of a key of one integer column, and " +
                    Cp932ToUtf8Lenient(table) +
                    " has neither an integer primary key nor a unique key of one NOT NULL "
                    "integer column: " +
                    command + " it without --batch");
}

}  // namespace

RowKey FindRowKey(Connection& connection, const std::string& table, const std::string& command) {
    return IsPostgreSQL(connection.Target()) ? FindIntegerKey(connection, table, command)
                                             : FindRowid(connection, table, command);
}

// A table without a usable key makes FindRowKey throw here, so a RowOrder that exists has its key.
RowOrder::RowOrder(Connection& connection, const std::string& table, const std::string& command)
    : m_connection(connection),
      m_shownTable(Cp932ToUtf8Lenient(table)),
      m_table(QuoteIdentifier(table)),
      m_locksRows(IsPostgreSQL(connection.Target())),
      m_key(FindRowKey(connection, table, command)) {}

std::string RowOrder::Within(const std::optional<long long>& after) const {
    // After key 40 this gives WHERE "id" > 40. No key gives no clause at all, which is not the
    // same as 0: keys may be negative.
    return after ? " WHERE " + m_key.sql + " > " + std::to_string(*after) : "";
}

std::string RowOrder::Within(const KeyRange& range) const {
    // The lower bound is left out of the range and the upper one is in it, so that neighbouring
    // ranges neither overlap nor leave a gap: after 40 and up to 55 gives WHERE "id" > 40 AND "id"
    // <= 55.
    return (range.after ? Within(range.after) + " AND " : " WHERE ") + m_key.sql +
           " <= " + std::to_string(range.last);
}

std::optional<KeyRange> RowOrder::NextBatch(std::optional<long long> after,
                                            unsigned long long limit) {
    const std::string what = "cannot find the next rows of " + m_shownTable;
    // The inner query takes the lowest `limit` keys, and MAX finds where they end. With the keys
    // 3, 7, 8 and 20 and a limit of 2, the first call gives last 7, the call after 7 gives last
    // 20, and the call after 20 gives none.
    Ref<CVeskDBARowset1> rowset =
        m_connection.OpenRowset("SELECT MAX(k), COUNT(*) FROM (SELECT " + m_key.sql +
                                    " AS k FROM " + m_table + Within(after) + " ORDER BY " +
                                    m_key.sql + " LIMIT " + std::to_string(limit) + ") AS batch",
                                TARNDBA_READONLY, what);
    long last = 0;
    long rows = 0;
    int lastIsNull = 0;
    int rowsIsNull = 0;
    if (!rowset->MoveNext() || rowset->IsEOF() || !rowset->GetColumn(1UL, last, lastIsNull) ||
        !rowset->GetColumn(2UL, rows, rowsIsNull)) {
        ThrowRowsetFailure(*rowset, what);
    }
    // The aggregates return a row even over no rows, so the end of the table shows as a NULL
    // maximum and a count of 0, not as EOF.
    if (lastIsNull || rows == 0) return std::nullopt;
    return KeyRange{after, last, static_cast<unsigned long long>(rows)};
}

void RowOrder::Lock(const KeyRange& range) {
    // To be called before Open, so that the values read are those already locked. Locking in key
    // order makes a deadlock between two such walks less likely.
    if (!m_locksRows) return;
    m_connection.Execute(
        "SELECT 1 FROM " + m_table + Within(range) + " ORDER BY " + m_key.sql + " FOR UPDATE",
        "cannot lock the next rows of " + m_shownTable);
}

Ref<CVeskDBARowset1> RowOrder::Open(const KeyRange& range) {
    // Bounded by keys and not by range.rows, which is a count taken earlier and no limit.
    return m_connection.OpenRowset(
        "SELECT * FROM " + m_table + Within(range) + " ORDER BY " + m_key.sql, TARNDBA_UPDATABLE,
        "cannot open the next rows of " + m_shownTable);
}

}  // namespace veskdba
