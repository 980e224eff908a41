// Turns a rowset's source (a table name or a SELECT) into the statement that
// the cursor steps, with what is known of its columns. When every column comes
// from one table that has a rowid and each row of the SELECT is one row of
// that table, the statement also selects the rowid, after the last column
// (hidden from the columns, unseen by positional references), so that rows
// can be written back. A BLOB column of a table is selected as its storage
// class (typeof() reads no value) with its row's rowid after the columns, so
// that sqlite3_step never loads a BLOB that the cursor reads in place.
#ifndef TARN_DBACCESS_SQLITE_SQLITEROWSOURCE_H_
#define TARN_DBACCESS_SQLITE_SQLITEROWSOURCE_H_

#include <string>
#include <vector>

#include "tarn/dbaccess/ColumnInfo.h"
#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"

namespace tarn::dbaccess {

class SqliteConnection;
class Status;

struct SqliteSourceColumn {
    ColumnInfo info;
    // What SQLite makes of the values written into it, by its declared type.
    Affinity affinity = Affinity::kBlob;
    // An expression without a declared type: its first row's value decides.
    bool typedByValue = false;
    std::string origin;       // UTF-8 name in the table; empty for an expression
    bool generated = false;   // a generated column cannot be written
    bool rowidAlias = false;  // the rowid itself: setting it moves the row
    // A BLOB column of a table, read in place from the row whose rowid is
    // rowids()[rowid]; -1 for a value read from the statement.
    int rowid = -1;
    // The cursor's statement selects typeof() in place of this BLOB column.
    bool fetchedAsType = false;

    bool declaredBinary() const { return !typedByValue && info.type == kTypeBinary; }
};

// Where the cursor's statement holds the rowid of a table's row.
struct SqliteRowidColumn {
    std::string schema;  // UTF-8, as SQLite names it
    std::string table;
    std::string name;  // what the table's rowid goes by in SQL
    int index = 0;     // in the statement

    // `"schema"."table"`
    std::string QualifiedTable() const;
};

class SqliteRowSource {
  public:
    // `source` in code page 932. The rowid is selected for an updatable
    // rowset and for one with BLOB columns.
    Status Prepare(SqliteConnection& connection, const char* source, bool updatable,
                   StatementHandle& statement);

    bool hasRowid() const { return !m_rowidName.empty(); }
    // Where the statement holds the rowid, when it has one: after the columns.
    int rowidIndex() const { return static_cast<int>(m_columns.size()); }
    const std::string& schema() const { return m_schema; }
    const std::string& table() const { return m_table; }
    const std::string& rowidName() const { return m_rowidName; }
    std::vector<SqliteSourceColumn>& columns() { return m_columns; }
    const std::vector<SqliteSourceColumn>& columns() const { return m_columns; }
    const std::vector<SqliteRowidColumn>& rowids() const { return m_rowids; }

    // `"schema"."table"`
    std::string QualifiedTable() const;
    // "<columns>, rowid" with typeof() for the BLOB columns read in place:
    // the layout in which the cursor reads one row of the table again.
    std::string RowSelectList() const;
    // Whether a statement writing one row of the table writes nothing else
    // and, failing, leaves nothing behind, as the schema stands now. A
    // trigger may write before it drops the row or fails; the answer is no
    // also, to be safe, for a conflict clause of the table's and for foreign
    // keys that are enforced. Told from the schema's text, so a name that
    // merely looks like a clause answers no as well.
    Status WritesAlone(SqliteConnection& connection, bool& alone) const;

  private:
    Status DescribeColumns(SqliteConnection& connection, sqlite3_stmt* statement);
    // The rowid that makes the rows of a single table editable.
    Status SelectRowid(SqliteConnection& connection, const std::string& sql, bool isTable,
                       const std::string& name, StatementHandle& statement);
    bool FindSingleTable(sqlite3_stmt* statement);
    Status ReadTable(SqliteConnection& connection, bool& rowidTable, std::string& integerKey);
    void MarkRowidAliases(const std::string& integerKey, bool rowidHidden);
    bool MatchesWithRowid(sqlite3_stmt* statement, const std::string& integerKey) const;
    void ForgetRowids();

    // SqliteRowSourceBlobs.cpp: BLOB columns of a SELECT, read in place.
    class BlobSelect;
    Status SelectBlobsInPlace(SqliteConnection& connection, const std::string& sql,
                              StatementHandle& statement);

    std::string m_schema;
    std::string m_table;
    std::string m_rowidName;
    std::vector<SqliteSourceColumn> m_columns;
    std::vector<SqliteRowidColumn> m_rowids;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITEROWSOURCE_H_
