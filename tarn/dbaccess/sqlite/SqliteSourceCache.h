// The rowset sources of a connection that were prepared and described, kept
// for the next rowset of the same SQL text: a loop that opens one text again
// and again compiles it once. A kept source is taken out while a rowset uses
// it, so two rowsets of one text never share a statement. Its description
// holds while SQLite has not compiled its statement again for a change of
// the schema (by any connection), which the taker learns on its first step.
// At most kCapacity sources are kept, the least recently given going first.
#ifndef TARN_DBACCESS_SQLITE_SQLITESOURCECACHE_H_
#define TARN_DBACCESS_SQLITE_SQLITESOURCECACHE_H_

#include <cstddef>
#include <functional>
#include <list>
#include <string>

#include "tarn/dbaccess/sqlite/SqliteRowSource.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"

namespace tarn::dbaccess {

struct SqlitePreparedSource {
    SqliteRowSource source;
    StatementHandle statement;
    int compilations = 0;  // Compilations(statement) when it was described

    // How often SQLite has compiled the statement again for a new schema.
    static int Compilations(sqlite3_stmt* statement) {
        return sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    }
    bool StillDescribed() const { return Compilations(statement.get()) == compilations; }
};

class SqliteSourceCache {
  public:
    static constexpr std::size_t kCapacity = 32;

    // Moves the source kept for `key` into `taken`; false when none is kept.
    bool Take(const std::string& key, SqlitePreparedSource& taken);
    // Keeps `given`, reset, for the next Take of `key`, unless it is described no more.
    void Give(const std::string& key, SqlitePreparedSource&& given);
    // Finalizes every kept statement.
    void Clear() { m_entries.clear(); }

  private:
    struct Entry {
        std::size_t hash;  // of the key: texts of one length often share a long start
        std::string key;
        SqlitePreparedSource prepared;
    };

    std::list<Entry>::iterator Find(std::size_t hash, const std::string& key);

    std::list<Entry> m_entries;  // the most recently given first
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITESOURCECACHE_H_
