// What a rowset needs to know of a table to reach its rows by rowid.
#ifndef TARN_DBACCESS_SQLITE_SQLITETABLEFACTS_H_
#define TARN_DBACCESS_SQLITE_SQLITETABLEFACTS_H_

#include <string>
#include <vector>

namespace tarn::dbaccess {

class SqliteConnection;
class Status;

struct SqliteTableFacts {
    // An ordinary table whose rowid some name reaches: not a view, a virtual
    // table or a table WITHOUT ROWID.
    bool rowidTable = false;
    std::string rowidName;   // "rowid", "_rowid_" or "oid": the first that no column hides
    std::string integerKey;  // the INTEGER PRIMARY KEY that is the rowid; empty if none
    std::vector<std::string> columns;           // UTF-8 names, in the table's order
    std::vector<std::string> generatedColumns;  // those that cannot be written
};

// `schema` and `table` in UTF-8, as SQLite names them.
Status ReadTableFacts(SqliteConnection& connection, const std::string& schema,
                      const std::string& table, SqliteTableFacts& facts);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITETABLEFACTS_H_
