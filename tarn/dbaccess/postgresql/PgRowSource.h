// Turns a rowset's source (a table name or a SELECT) into the query that the
// cursor declares, with its columns as the server describes them without
// running it. For an updatable rowset it finds the table that the columns
// come from and a key among them that names each row: the primary key, or a
// unique key of NOT NULL columns. A bytea column of that table is streamed:
// the fetch gives only its length, and the value is read by the row's key
// when asked, so no row of a fetch holds a large value. Read-only rowsets
// look for the key for that alone; without one they fetch their values whole.
#ifndef TARN_DBACCESS_POSTGRESQL_PGROWSOURCE_H_
#define TARN_DBACCESS_POSTGRESQL_PGROWSOURCE_H_

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "tarn/dbaccess/ColumnInfo.h"
#include "tarn/dbaccess/Status.h"

namespace tarn::dbaccess {

class PgConnection;

// How the cursor turns a column's text into a value, and which values a
// write gives the server to keep exactly. kReal4 is a real the server keeps
// in 4 bytes; kPaddedText a char(n), which the server pads with blanks;
// kName a name, which the server cuts to kNameBytes.
enum class PgValueForm : unsigned char {
    kText,
    kPaddedText,
    kName,
    kInteger,
    kReal,
    kReal4,
    kNumeric,
    kBoolean,
    kBytea,
    kUtcTimestamp
};

// The bytes of UTF-8 that a name holds.
constexpr unsigned long kNameBytes = 63;

struct PgSourceColumn {
    ColumnInfo info;
    PgValueForm form = PgValueForm::kText;
    Oid type = 0;            // the server's type
    int numericScale = 0;    // kNumeric: the declared scale, kNoScale for none
    Oid table = 0;           // the table it is a column of; 0 for an expression
    int tableColumn = 0;     // its number there
    std::string origin;      // UTF-8 name in the key's table; empty for an expression
    bool generated = false;  // a generated column cannot be written
    bool streamed = false;   // bytea fetched as its octet_length, read by key

    bool writable() const { return !origin.empty() && !generated; }
};

class PgRowSource {
  public:
    // `source` in code page 932.
    Status Prepare(PgConnection& connection, const char* source, bool updatable);

    // What the cursor declares: the source's query, streamed columns as their length.
    const std::string& query() const { return m_query; }
    const std::vector<PgSourceColumn>& columns() const { return m_columns; }
    // The columns that hold the row's key; empty for a read-only rowset that
    // found none.
    const std::vector<std::size_t>& keyColumns() const { return m_keyColumns; }
    // `"schema"."table"`
    std::string QualifiedTable() const;

  private:
    Status DescribeTable(PgConnection& connection, const std::string& name);
    Status DescribeColumns(PgConnection& connection, const PGresult* description);
    Status FindTextTypes(PgConnection& connection);
    Status FindKeyTable(PgConnection& connection);
    Status ReadTableColumns(PgConnection& connection, const std::string& table);
    Status FindKey(PgConnection& connection, const std::string& table);
    bool HasTableBytea() const;
    void StreamByteaColumns();

    std::string m_query;
    std::string m_schema;
    std::string m_table;
    std::vector<PgSourceColumn> m_columns;
    std::vector<std::size_t> m_keyColumns;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGROWSOURCE_H_
