// The values that a rowset's editing has set but not yet written, and their
// writing: one INSERT or UPDATE by rowid with bound parameters, then the BLOBs
// that come from streams, pulled in chunks into SQLite's incremental blob I/O.
// A failure leaves the table as it was: the write takes a savepoint where more
// than the one statement may need undoing (streams to pull, a moved rowid to
// follow, a schema that writes more than the row, no transaction of the
// caller's); otherwise SQLite undoes the failed statement by itself. The
// statements are prepared once for each set of columns written and kept
// within the connection's schema generation.
//
// What SQLite holds in memory meanwhile:
// - A bound zeroblob stays unexpanded only at the end of the row's record: a
//   BLOB streams in constant memory when no later column of its row holds
//   data (BLOB columns defined last, or the later ones NULL); otherwise SQLite
//   builds the row, zeros and all. Writing the BLOB NULL first and the
//   zeroblob by a second UPDATE does not help: every UPDATE builds the record
//   again.
// - An UPDATE reads the values of the row that it does not set, so setting
//   other columns of a row that holds a huge BLOB loads that BLOB.
// - The statements have no RETURNING clause: it makes SQLite read the old row
//   whole, the old BLOB included. The rowid is known, or SQLite's last insert
//   rowid, or found by the new value of a rowid alias that the UPDATE set.
#ifndef TARN_DBACCESS_SQLITE_SQLITEROWWRITER_H_
#define TARN_DBACCESS_SQLITE_SQLITEROWWRITER_H_

#include <string>
#include <vector>

#include "platform/ComInterfaces.h"
#include "tarn/dbaccess/CellValue.h"
#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/Status.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"

namespace tarn::dbaccess {

class SqliteConnection;
class SqliteRowSource;

class SqliteRowWriter {
  public:
    explicit SqliteRowWriter(std::size_t columnCount);
    ~SqliteRowWriter();
    SqliteRowWriter(const SqliteRowWriter&) = delete;
    SqliteRowWriter& operator=(const SqliteRowWriter&) = delete;

    void Set(std::size_t column, const CellValue& value);
    // Takes a reference of its own on `stream`.
    void SetStream(std::size_t column, ISequentialStream* stream, unsigned long length);
    // Forgets every value set, releasing the streams, and the written row
    // held. Every MoveNext calls it.
    void Clear() {
        if (m_setCount > 0 || m_holdsWrittenRow) ClearValues();
    }
    bool HasValues() const { return m_setCount > 0; }

    // A new row; `rowid` receives its rowid.
    Status Insert(SqliteConnection& connection, const SqliteRowSource& source, long long& rowid);
    // Row `rowid`; afterwards `rowid` is the row's rowid, which changes when
    // the INTEGER PRIMARY KEY was set.
    Status Update(SqliteConnection& connection, const SqliteRowSource& source, long long& rowid);

    // After a successful Insert or Update of row `rowid`, before Clear:
    // whether the row's values in the rowset's columns are known without
    // reading it again. So they are when the table wrote nothing but the row
    // (no savepoint was needed) and every column of the rowset was set to a
    // value that its column stores as bound, or is the rowid itself.
    bool KnowsWrittenRow(const SqliteRowSource& source, long long rowid);
    // Then the value of `column` as stored: the value set, or the rowid.
    CellValue WrittenValue(std::size_t column, long long rowid) const;
    // Then keeps the values as the written row's, for WrittenValue, and
    // releases the streams: no value counts as set any more. The next Set or
    // Clear forgets them.
    void HoldWrittenRow();

  private:
    struct Pending {
        bool set = false;
        CellValue::Kind kind = CellValue::kNull;
        long long integer = 0;
        double real = 0.0;
        std::string bytes;
        ISequentialStream* stream = nullptr;
        unsigned long streamLength = 0;
    };

    enum class Statement { kInsert, kUpdate };

    // A statement kept for the columns that its writes set.
    struct Prepared {
        Statement kind;
        std::vector<char> columns;  // per column: set
        StatementHandle statement;
    };

    void ClearValues();
    Status Write(SqliteConnection& connection, const SqliteRowSource& source, Statement kind,
                 long long& rowid);
    Status NeedsSavepoint(SqliteConnection& connection, const SqliteRowSource& source,
                          Statement kind, bool& needed);
    Status WriteRow(SqliteConnection& connection, const SqliteRowSource& source, Statement kind,
                    long long& rowid);
    Status PreparedFor(SqliteConnection& connection, const SqliteRowSource& source, Statement kind,
                       sqlite3_stmt*& statement);
    bool Matches(const Prepared& prepared, Statement kind) const;
    std::string InsertSql(const SqliteRowSource& source) const;
    std::string UpdateSql(const SqliteRowSource& source) const;
    void LearnColumns(const SqliteRowSource& source);
    Status FollowRowid(SqliteConnection& connection, const SqliteRowSource& source,
                       long long& rowid) const;
    Status Bind(SqliteConnection& connection, sqlite3_stmt* statement) const;
    static int BindValue(sqlite3_stmt* statement, int parameter, const Pending& pending);
    Status PullStreams(SqliteConnection& connection, const SqliteRowSource& source,
                       long long rowid) const;

    std::vector<Pending> m_pending;
    std::size_t m_setCount = 0;
    // The connection's schema generation that the statements and the
    // knowledge of the table below hold for.
    unsigned long long m_generation = 0;
    std::vector<Prepared> m_prepared;  // the most recently used first
    bool m_wroteAlone = false;         // the last write needed no savepoint
    bool m_holdsWrittenRow = false;    // m_pending holds the written row (HoldWrittenRow)
    // What KnowsWrittenRow asks of each column, side by side (made on the
    // first need; the columns stay the same).
    struct ColumnFacts {
        Affinity affinity;
        bool rowidAlias;
        bool repeatedOrigin;  // another column of the rowset is the same column of the table
    };
    std::vector<ColumnFacts> m_columnFacts;
    // The values set that come from streams.
    std::size_t m_streamCount = 0;
    // Whether the table writes alone (SqliteRowSource::WritesAlone).
    bool m_writesAlone = false;
    bool m_writesAloneKnown = false;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITEROWWRITER_H_
