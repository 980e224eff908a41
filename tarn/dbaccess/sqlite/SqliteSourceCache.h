// The rowset sources of a connection that were prepared and described, kept
// for the next rowset of the same SQL text: a loop that opens one text again
// and again compiles it once. A kept source is taken out while a rowset uses
// it, so two rowsets of one text never share a statement. It is taken only
// while the connection's schema state is the one it was prepared in: then
// SQLite's schema of the connection is the one the statement was compiled
// against, and the source is what preparing and describing it anew would
// give, without a look at the database. So a source kept is no different
// from one prepared anew: both take SQLite's read lock at their first step,
// where SQLite compiles either again if another connection changed the
// schema since the connection last read it. A statement that SQLite
// compiled again is not kept. At most kCapacity sources are kept, the least
// recently given going first.
#ifndef TARN_DBACCESS_SQLITE_SQLITESOURCECACHE_H_
#define TARN_DBACCESS_SQLITE_SQLITESOURCECACHE_H_

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "tarn/dbaccess/ColumnInfo.h"
#include "tarn/dbaccess/sqlite/SqliteRowSource.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"
#include "tarn/dbaccess/sqlite/SqliteStoredCell.h"

namespace tarn::dbaccess {

// What the connection's schema may have changed with: its own statements
// that may change it, and any change of a database file that its pager has
// seen, by any connection (SQLite reloads a schema only after seeing one).
struct SqliteSchemaState {
    unsigned long long generation = 0;
    unsigned long long dataVersion = 0;

    bool operator==(const SqliteSchemaState& other) const {
        return generation == other.generation && dataVersion == other.dataVersion;
    }
};

struct SqlitePreparedSource {
    SqliteRowSource source;
    StatementHandle statement;
    int compilations = 0;  // Compilations(statement) when it was described
    std::string shape;     // Shape(statement) when it was described
    SqliteSchemaState preparedIn;
    // What the statement holds bound from its last rowset. Numbers stay
    // until the next rowset binds every placeholder anew, or clears them when
    // it binds none; text and bytes are cleared when it is kept.
    bool holdsNumbers = false;
    bool holdsBytes = false;
    // Cursor::DescriptionSerial of its rowsets: 0 where a column takes the
    // type of each rowset's first value.
    unsigned long long serial = 0;
    // The cursor's columns as it last showed them, and which of them it reads
    // straight from the statement: laid out from `source` once, not per rowset.
    std::vector<ColumnInfo> columns;
    std::vector<char> readsInPlace;
    std::vector<SqliteStoredCell> cells;  // room for the row's values, none kept

    // How often SQLite has compiled the statement again for a new schema.
    static int Compilations(sqlite3_stmt* statement) {
        return sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0);
    }
    // The statement's result columns: their names, declared types and the
    // table columns they come from, which its description is made of.
    static std::string Shape(sqlite3_stmt* statement);
    bool StillDescribed() const { return Compilations(statement.get()) == compilations; }
};

class SqliteSourceCache {
  public:
    static constexpr std::size_t kCapacity = 32;

    // Moves the source kept for `key` into `taken`; false when none is kept
    // or the one kept was prepared in another schema state than `now`.
    bool Take(const std::string& key, const SqliteSchemaState& now,
              std::unique_ptr<SqlitePreparedSource>& taken);
    // Keeps `given`, reset and without text or bytes bound, for the next
    // Take of `key`, unless it is described no more.
    void Give(const std::string& key, std::unique_ptr<SqlitePreparedSource> given);
    // Finalizes every kept statement.
    void Clear() { m_entries.clear(); }

  private:
    struct Entry {
        std::size_t hash;  // of the key: texts of one length often share a long start
        std::string key;
        // Null while a rowset uses the source: it travels whole, by pointer.
        std::unique_ptr<SqlitePreparedSource> prepared;
    };

    std::list<Entry>::iterator Find(std::size_t hash, const std::string& key);

    std::list<Entry> m_entries;  // the most recently given first
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITESOURCECACHE_H_
