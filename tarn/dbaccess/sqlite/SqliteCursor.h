// The cursor of an SQLite rowset. It steps its SELECT lazily and copies each
// row it arrives at into a buffer of its own, so that the current row keeps
// its values while the rowset itself, or another statement of the session,
// changes the table. Rows that the rowset wrote are not visited again.
// BLOB columns of a table stay in the table: the cursor keeps their storage
// class and reads the bytes through incremental blob I/O when asked.
#ifndef TARN_DBACCESS_SQLITE_SQLITECURSOR_H_
#define TARN_DBACCESS_SQLITE_SQLITECURSOR_H_

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "tarn/dbaccess/Cursor.h"
#include "tarn/dbaccess/sqlite/SqliteRowSource.h"
#include "tarn/dbaccess/sqlite/SqliteRowWriter.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"

namespace tarn::dbaccess {

class SqliteConnection;

class SqliteCursor final : public Cursor {
  public:
    static Status Open(std::shared_ptr<SqliteConnection> connection, const char* source,
                       bool updatable, unsigned long maxRows, std::unique_ptr<Cursor>& cursor);
    ~SqliteCursor() override;

    Status MoveNext() override;
    bool IsEOF() const override { return m_position == Position::kAfterLast; }
    const std::vector<ColumnInfo>& Columns() const override { return m_columns; }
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

  private:
    enum class Position { kBeforeFirst, kOnRow, kDeleted, kAfterLast };

    // A value of the current row; text and BLOB bytes lie in m_bytes.
    struct StoredCell {
        CellValue::Kind kind = CellValue::kNull;
        bool deferred = false;  // still in the table: only its storage class is known
        long long integer = 0;
        double real = 0.0;
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    SqliteCursor(std::shared_ptr<SqliteConnection> connection, bool updatable,
                 unsigned long maxRows);

    Status Step();
    void Finish();
    // `rereading`: a statement of RowSelectList's layout rather than the cursor's own.
    void LoadRow(sqlite3_stmt* statement, bool rereading);
    void LoadCell(sqlite3_stmt* statement, int index, StoredCell& cell);
    Status TypeColumnsByValue();
    Status CheckCurrentRow() const;
    Status CheckWritable(unsigned long column) const;
    Status LoadDeferred(unsigned long column);
    Status RereadRow(long long rowid);
    Status PrepareWithRowid(const std::string& sql, long long rowid, StatementHandle& statement);

    std::shared_ptr<SqliteConnection> m_connection;
    SqliteRowSource m_source;
    StatementHandle m_statement;
    std::vector<ColumnInfo> m_columns;
    std::unique_ptr<SqliteRowWriter> m_writer;
    const bool m_updatable;
    const unsigned long m_maxRows;

    Position m_position = Position::kBeforeFirst;
    bool m_finished = false;      // the statement gave its last row
    bool m_hasPeekedRow = false;  // the first row is loaded but not yet current
    bool m_addingNew = false;
    unsigned long m_rowsRead = 0;
    long long m_rowid = 0;
    std::vector<StoredCell> m_cells;
    std::string m_bytes;
    std::unordered_set<long long> m_writtenRowids;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITECURSOR_H_
