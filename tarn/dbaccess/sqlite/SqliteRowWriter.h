// The values that a rowset's editing has set but not yet written, and their
// writing: one INSERT or UPDATE by rowid with bound parameters, then the BLOBs
// that come from streams, pulled in chunks into SQLite's incremental blob I/O.
// Everything happens inside a savepoint, so a failure leaves the table as it was.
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
#include "tarn/dbaccess/Status.h"

struct sqlite3_stmt;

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
    // Forgets every value set, releasing the streams. Every MoveNext calls it.
    void Clear() {
        if (m_setCount > 0) ClearValues();
    }
    bool HasValues() const { return m_setCount > 0; }

    // A new row; `rowid` receives its rowid.
    Status Insert(SqliteConnection& connection, const SqliteRowSource& source, long long& rowid);
    // Row `rowid`; afterwards `rowid` is the row's rowid, which changes when
    // the INTEGER PRIMARY KEY was set.
    Status Update(SqliteConnection& connection, const SqliteRowSource& source, long long& rowid);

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

    void ClearValues();
    Status Write(SqliteConnection& connection, const SqliteRowSource& source,
                 const std::string& sql, Statement kind, long long& rowid);
    Status WriteRow(SqliteConnection& connection, const SqliteRowSource& source,
                    const std::string& sql, Statement kind, long long& rowid);
    Status FollowRowid(SqliteConnection& connection, const SqliteRowSource& source,
                       long long& rowid) const;
    Status Bind(SqliteConnection& connection, sqlite3_stmt* statement) const;
    static int BindValue(sqlite3_stmt* statement, int parameter, const Pending& pending);
    Status PullStreams(SqliteConnection& connection, const SqliteRowSource& source,
                       long long rowid) const;

    std::vector<Pending> m_pending;
    std::size_t m_setCount = 0;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITEROWWRITER_H_
