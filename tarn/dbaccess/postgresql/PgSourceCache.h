// The row sources that a connection opened before, by their text and mode,
// so that the next open of the same text needs no Describe round trip of its
// own. Only a source whose query is its own text is kept: no streamed
// column, no bytea of a table, no type of the database's own. Its next open
// checks in the round trip of its DECLARE that the columns of the tables it
// reads are as they were (a query before the DECLARE fails otherwise, so
// nothing is fetched), and that its first FETCH gives the fields that the
// source had; on any difference the source is opened afresh.
#ifndef TARN_DBACCESS_POSTGRESQL_PGSOURCECACHE_H_
#define TARN_DBACCESS_POSTGRESQL_PGSOURCECACHE_H_

#include <libpq-fe.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tarn/dbaccess/postgresql/PgRowSource.h"

namespace tarn::dbaccess {

class PgSourceCache {
  public:
    struct Field {
        std::string name;
        Oid type = 0;
        int modifier = 0;
        Oid table = 0;
        int column = 0;
        bool operator==(const Field& other) const {
            return name == other.name && type == other.type && modifier == other.modifier &&
                   table == other.table && column == other.column;
        }
    };
    struct Entry {
        PgRowSource source;         // as Prepare left it
        std::string tables;         // the OIDs of its columns' tables, an array literal
        std::string tableColumns;   // ColumnsQuery's answer for them
        std::vector<Field> fields;  // of its first FETCH
    };

    // `source` in code page 932, with the types of the values bound for it.
    static std::string Key(const char* source, bool updatable,
                           const std::vector<Oid>& parameterTypes);
    const Entry* Find(const std::string& key) const;
    void Keep(const std::string& key, Entry entry);
    void Forget(const std::string& key);

    static std::vector<Field> FieldsOf(const PGresult* result);
    // The tables of the columns of `source`, as an array literal; empty for none.
    static std::string TablesOf(const PgRowSource& source);
    // One value that tells the columns of the tables $1.
    static const std::string& ColumnsQuery();
    // Fails (22012) unless ColumnsQuery gives $2 for the tables $1.
    static const std::string& CheckQuery();

  private:
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGSOURCECACHE_H_
