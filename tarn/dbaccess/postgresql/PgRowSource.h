// Turns a rowset's source (a table name or a SELECT) into the query that the
// cursor declares, with its columns as the server describes them without
// running it. For an updatable rowset it finds the table that the columns
// come from and a key among them that names each row: the primary key, or a
// unique key of NOT NULL columns. A bytea column of that table is streamed:
// the fetch gives only its length, and the value is read by the row's key
// when asked, so no row of a fetch holds a large value. A read-only rowset of
// a table streams by the key among its columns; one of a SELECT streams a
// column that it names as a column of a table of its FROM clause, by the key
// of that table's row, selected after the caller's columns (so that over a
// self-join each value comes from the instance that names it). Without a key,
// values are fetched whole.
#ifndef TARN_DBACCESS_POSTGRESQL_PGROWSOURCE_H_
#define TARN_DBACCESS_POSTGRESQL_PGROWSOURCE_H_

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "tarn/dbaccess/ColumnInfo.h"
#include "tarn/dbaccess/Status.h"
#include "tarn/dbaccess/postgresql/PgPipeline.h"

namespace tarn::dbaccess {

class PgBoundParameters;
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
    Oid type = 0;          // the server's type
    int numericScale = 0;  // kNumeric: the declared scale, kNoScale for none
    Oid table = 0;         // the table it is a column of; 0 for an expression
    int tableColumn = 0;   // its number there
    // UTF-8 name in the key's table (in its own table, for a column streamed
    // by another key); empty for an expression
    std::string origin;
    bool generated = false;  // a generated column cannot be written
    bool streamed = false;   // bytea fetched as its octet_length, read by key
    std::size_t rowKey = 0;  // of a streamed column: its row's key in rowKeys()
    int inlineField = -1;    // of a streamed column: its value when small, else its first bytes

    bool writable() const { return !origin.empty() && !generated; }
};

// The row of a table that the key columns `names` name by the values of the
// cursor's fields `fields`.
struct PgRowKey {
    std::string table;               // `"schema"."table"`
    std::vector<std::string> names;  // UTF-8
    std::vector<int> fields;
};

class PgRowSource {
  public:
    // `source` in code page 932. With values bound, its "?" are numbered as
    // the server's placeholders, which the values must fill exactly.
    Status Prepare(PgConnection& connection, const char* source, bool updatable,
                   const PgBoundParameters& parameters);

    // What the cursor declares: the source's query, streamed columns as their length.
    const std::string& query() const { return m_query; }
    const std::vector<PgSourceColumn>& columns() const { return m_columns; }
    // The table's row that each row is, by columns of the rowset; no names
    // for a read-only rowset that found none.
    const PgRowKey& tableKey() const { return m_tableKey; }
    // The rows that streamed columns are read from.
    const std::vector<PgRowKey>& rowKeys() const { return m_rowKeys; }
    // `"schema"."table"`
    std::string QualifiedTable() const { return m_tableKey.table; }

    // Whether the catalog facts of the key table are still to come, for an
    // updatable rowset whose query they do not shape: the cursor's open sends
    // their queries with its first fetch, and hands on their answers from
    // index `first`.
    bool defersCatalog() const { return m_catalogDeferred; }
    // Whether its query is the source's own text, which the server's answer
    // to the query describes in full: no streamed column, no bytea of a
    // table, no type of the database's own.
    bool Plain() const;
    void SendCatalogQueries(PgPipeline& pipeline) const;
    Status TakeCatalogAnswers(const PgPipeline::Results& answers, std::size_t first);

  private:
    struct KeyColumn {
        int number = 0;
        std::string name;  // UTF-8
    };
    using Key = std::vector<KeyColumn>;

    Status DescribeTable(PgConnection& connection, const std::string& name);
    Status DescribeColumns(PgConnection& connection, const PGresult* description);
    Status FindTextTypes(PgConnection& connection);
    // The table that every column of a table comes from.
    Status FindKeyTableOid();
    Status FindKeyTable(PgConnection& connection);
    // The answers of SendCatalogQueries from index `first`.
    Status TakeKeyTableFacts(const PgPipeline::Results& answers, std::size_t first);
    void TakeTableColumns(const PGresult* rows);
    // The first of `keys` whose columns are all in the rowset.
    Status FindKey(const std::vector<Key>& keys);
    bool HasTableBytea() const;
    void StreamByTableKey();
    void WrapStreamedColumns();
    // `"schema"."table"` of the table `table` (its OID as text).
    static Status ReadTableName(PgConnection& connection, const std::string& table,
                                std::string& name);
    static Status ParseTableName(const PGresult* names, std::string& name);
    // The unique keys of `table` (its OID as text) of NOT NULL columns, the
    // primary key first, then the narrowest.
    static Status ReadKeys(PgConnection& connection, const std::string& table,
                           std::vector<Key>& keys);
    static void ParseKeys(const PGresult* rows, std::vector<Key>& keys);

    // PgRowSourceBlobs.cpp: the bytea columns of a read-only SELECT, each
    // streamed by the key of the table of its own FROM item.
    class InstanceKeys;
    Status StreamByInstanceKeys(PgConnection& connection);

    std::string m_query;
    std::vector<Oid> m_parameterTypes;  // of the values bound for the query
    std::vector<PgSourceColumn> m_columns;
    PgRowKey m_tableKey;
    std::string m_keyTableOid;  // as text
    bool m_catalogDeferred = false;
    std::vector<PgRowKey> m_rowKeys;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGROWSOURCE_H_
