// The order in which a batched rekey, or encrypt, walks the rows of a table: by a key that
// names each row for good and sorts as a number, SQLite's rowid or, on
// PostgreSQL, an integer primary key (else a unique key of one NOT NULL
// integer column). Each batch is a range of keys, taken anew in its own
// transaction, so that rows come in the same order however often a run stops.
#ifndef TOOLS_VESKDBA_ROWORDER_H_
#define TOOLS_VESKDBA_ROWORDER_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "Ref.h"
#include "session/Connection.h"

namespace veskdba {

struct KeyRange {
    std::optional<long long> after;  // none: from the first row
    long long last;                  // the key of the range's last row
    unsigned long long rows;         // as counted when the range was taken
};

// The key that orders the rows of a table.
struct RowKey {
    std::string sql;                // quoted, or SQLite's bare name of the rowid
    std::optional<CString> column;  // its stored name when it is a column of the table
};

// The key of `table` (code page 932) on the connection's database. Throws
// ToolError, saying why, when the table has none, and that `command` works
// without --batch.
RowKey FindRowKey(Connection& connection, const std::string& table,
                  const std::string& command = "rekey");

class RowOrder {
  public:
    // `table` in code page 932. Throws ToolError when the table has no such
    // key, as FindRowKey.
    RowOrder(Connection& connection, const std::string& table,
             const std::string& command = "rekey");

    // The range of the next `limit` rows after the key `after` (none: from
    // the first row), or none when no row is left.
    std::optional<KeyRange> NextBatch(std::optional<long long> after, unsigned long long limit);
    // Locks the range's rows until the transaction ends, so that a write by
    // another session waits rather than be overwritten with what was read
    // before it. SQLite needs none: the transaction holds the database's
    // write lock.
    void Lock(const KeyRange& range);
    // The range's rows in key order, updatable.
    Ref<CVeskDBARowset1> Open(const KeyRange& range);

    // The table as an SQL name, and its key; the rowsets of Open read the
    // key when it is a column of the table.
    const std::string& Table() const { return m_table; }
    const RowKey& Key() const { return m_key; }

  private:
    std::string Within(const std::optional<long long>& after) const;
    std::string Within(const KeyRange& range) const;

    Connection& m_connection;
    const std::string m_shownTable;  // UTF-8
    const std::string m_table;       // quoted
    const bool m_locksRows;
    const RowKey m_key;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWORDER_H_
