// The values that a rowset's editing has set but not yet written, and their
// writing: one INSERT or UPDATE by rowid with bound parameters, then the BLOBs
// that come from streams, pulled in chunks into SQLite's incremental blob I/O.
// Everything happens inside a savepoint, so a failure leaves the table as it was.
// SQLite keeps the bound zeroblob unexpanded only at the end of the row's
// record: a BLOB streams in constant memory when no later column of its row
// holds data (BLOB columns defined last); otherwise SQLite builds the row,
// zeros and all, in memory.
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

    void ClearValues();
    Status Write(SqliteConnection& connection, const SqliteRowSource& source,
                 const std::string& sql, long long& rowid);
    Status WriteRow(SqliteConnection& connection, const SqliteRowSource& source,
                    const std::string& sql, long long& rowid);
    Status Bind(SqliteConnection& connection, sqlite3_stmt* statement) const;
    Status PullStreams(SqliteConnection& connection, const SqliteRowSource& source,
                       long long rowid) const;

    std::vector<Pending> m_pending;
    std::size_t m_setCount = 0;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITEROWWRITER_H_
