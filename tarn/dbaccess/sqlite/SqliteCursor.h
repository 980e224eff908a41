// The cursor of an SQLite rowset. It steps its SELECT lazily and reads the
// current row's values where the statement holds them, which stay valid until
// it steps again, whatever else runs on the connection. A row that the rowset
// wrote is read again into a buffer of its own, and is not visited again by
// the scan. BLOB columns of a table stay in the table: the cursor knows their
// storage class and reads the bytes through incremental blob I/O when asked.
// Its statement and the description of its source come from the
// connection's kept sources when they still hold, and go back there when it
// closes.
#ifndef TARN_DBACCESS_SQLITE_SQLITECURSOR_H_
#define TARN_DBACCESS_SQLITE_SQLITECURSOR_H_

#include <memory>
#include <string>
#include <vector>

#include "tarn/dbaccess/Cursor.h"
#include "tarn/dbaccess/sqlite/RowidSet.h"
#include "tarn/dbaccess/sqlite/SqliteRowSource.h"
#include "tarn/dbaccess/sqlite/SqliteRowWriter.h"
#include "tarn/dbaccess/sqlite/SqliteSourceCache.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"
#include "tarn/dbaccess/sqlite/SqliteStoredCell.h"

namespace tarn::dbaccess {

class BoundParameters;
class SqliteConnection;

class SqliteCursor final : public Cursor {
  public:
    static Status Open(std::shared_ptr<SqliteConnection> connection, const char* source,
                       bool updatable, unsigned long maxRows, const BoundParameters& parameters,
                       std::unique_ptr<Cursor>& cursor);
    ~SqliteCursor() override;

    Status MoveNext() override;
    bool IsEOF() const override { return m_position == Position::kAfterLast; }
    Status Value(unsigned long column, CellValue& value) override;
    Status OpenBlobStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                          unsigned long& length) override;
    Status SetValue(unsigned long column, const CellValue& value) override;
    Status SetBlobStream(unsigned long column, ISequentialStream* stream,
                         unsigned long length) override;
    Status AddNew() override;
    Status Update() override;
    Status Delete() override;
    Cp932Converter& Text() override;
    unsigned long long DescriptionSerial() const override { return m_prepared->serial; }

  private:
    enum class Position { kBeforeFirst, kOnRow, kDeleted, kAfterLast };

    // Text and BLOB bytes in m_bytes.
    using StoredCell = SqliteStoredCell;

    SqliteCursor(std::shared_ptr<SqliteConnection> connection, bool updatable,
                 unsigned long maxRows, std::unique_ptr<SqlitePreparedSource> prepared);

    // The source kept under `key` when it still holds, else prepared and described anew.
    static Status PrepareSource(SqliteConnection& connection, const char* source, bool updatable,
                                const std::string& key,
                                std::unique_ptr<SqlitePreparedSource>& prepared);
    // The columns that a cursor of `prepared` shows, and where it reads each.
    static void LayOutColumns(SqlitePreparedSource& prepared);
    // The values of the statement's placeholders, when any are bound.
    Status Bind(const BoundParameters& parameters);
    // After the first step: fails when SQLite compiled the statement again
    // into other columns than those described.
    Status CheckStillDescribed();
    Status Step();
    void Finish();
    // `rereading`: a statement of RowSelectList's layout rather than the cursor's own.
    void StoreRow(sqlite3_stmt* statement, bool rereading);
    void StoreCell(sqlite3_stmt* statement, std::size_t column, bool rereading);
    void StoreValue(sqlite3_stmt* statement, int index, StoredCell& cell);
    void StoreValue(const CellValue& value, StoredCell& cell);
    // The row just written, from the values that the writer knows it holds.
    void StoreWrittenRow(long long rowid);
    // Makes the row just written current, its values left with the writer
    // until StoreHeldRow needs them: most writers never read them back.
    void HoldWrittenRow(long long rowid);
    // Stores the row that the writer holds, if any, before the cells are
    // read or the writer's values change.
    void StoreHeldRow();
    Status TypeColumnsByValue();
    Status CheckCurrentRow() const;
    // The rowid of the current row, which must exist.
    long long CurrentRowid();
    // The rowid of the row whose BLOB `column` (read in place) holds.
    long long RowidOf(const SqliteSourceColumn& column);
    Status CheckWritable(unsigned long column) const;
    Status LoadDeferred(unsigned long column);
    Status RereadRow(long long rowid);
    Status PrepareWithRowid(const std::string& sql, long long rowid, StatementHandle& statement);
    // `kept` bound to `rowid`: prepared from the text that `sql` makes on its
    // first use in the connection's schema generation, kept for the rest.
    Status KeepWithRowid(StatementHandle& kept, std::string (SqliteCursor::*sql)() const,
                         long long rowid);
    std::string RereadSql() const;
    std::string DeleteSql() const;

    std::shared_ptr<SqliteConnection> m_connection;
    // The source with its statement and description: kept by the connection
    // or prepared anew, it goes back whole when the cursor closes.
    std::unique_ptr<SqlitePreparedSource> m_prepared;
    SqliteRowSource& m_source;
    StatementHandle& m_statement;
    bool m_stepped = false;  // the statement has taken its first step
    // What the connection keeps the source under once the rowset is done;
    // empty for a rowset that did not open.
    std::string m_cacheKey;
    StatementHandle m_rereading;  // kept for every written row
    StatementHandle m_deleting;
    unsigned long long m_keptGeneration = 0;    // the schema generation they hold for
    std::unique_ptr<SqliteRowWriter> m_writer;  // only a rowset that writes has one
    const bool m_updatable;
    const unsigned long m_maxRows;

    Position m_position = Position::kBeforeFirst;
    bool m_finished = false;      // the statement gave its last row
    bool m_hasPeekedRow = false;  // the first row is loaded but not yet current
    bool m_addingNew = false;
    unsigned long m_rowsRead = 0;
    long long m_rowid = 0;
    bool m_rowidKnown = false;               // m_rowid is read from the statement when first needed
    unsigned long long m_rowGeneration = 0;  // counts the rows the cursor arrived at
    unsigned long long m_storedRowGeneration = 0;  // the last row kept whole by the cursor
    bool m_rowHeldByWriter = false;                // the current row's values are the writer's
    std::vector<char> m_readsInPlace;              // per column: straight from the statement
    std::vector<StoredCell> m_cells;
    std::string m_bytes;
    RowidSet m_writtenRowids;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITECURSOR_H_
