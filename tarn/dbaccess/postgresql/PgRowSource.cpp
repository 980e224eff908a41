#include "tarn/dbaccess/postgresql/PgRowSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/BoundParameters.h"
#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/postgresql/PgBoundParameters.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgErrors.h"
#include "tarn/dbaccess/postgresql/PgPlaceholders.h"

namespace tarn::dbaccess {

namespace {

// The server's type OIDs (pg_type.dat).
enum : Oid {
    kBoolOid = 16,
    kByteaOid = 17,
    kNameOid = 19,
    kInt8Oid = 20,
    kInt2Oid = 21,
    kInt4Oid = 23,
    kTextOid = 25,
    kFloat4Oid = 700,
    kFloat8Oid = 701,
    kBpcharOid = 1042,
    kVarcharOid = 1043,
    kDateOid = 1082,
    kTimeOid = 1083,
    kTimestampOid = 1114,
    kTimestamptzOid = 1184,
    kNumericOid = 1700,
};

// The first OID of a type that a database defines (an extension's, an enum);
// those below are the server's own.
constexpr Oid kFirstDefinedOid = 16384;

// A type modifier carries a header of this many bytes before its value.
constexpr int kTypmodHeader = 4;
// Beyond it a scale does not fit an __int64's decimal; reads keep the value's own.
constexpr int kLargestScale = 18;

bool IsQuery(const std::string& sql) {
    const std::size_t start = SkipSpaceAndComments(sql, 0);
    return IsKeywordAt(sql, start, "SELECT") || IsKeywordAt(sql, start, "WITH") ||
           IsKeywordAt(sql, start, "VALUES");
}

std::string AsciiLowerCase(std::string name) {
    for (char& ch : name) ch = AsciiLower(ch);
    return name;
}

void ApplyFixedType(TypeCode type, PgValueForm form, PgSourceColumn& column) {
    column.info.type = type;
    column.info.size = FixedSizeOf(type);
    column.form = form;
}

// numeric(p, s) keeps ((p << 16) | s) + 4, the scale in 11 signed bits.
int DeclaredNumericScale(int typmod) {
    if (typmod < kTypmodHeader) return kNoScale;
    int scale = (typmod - kTypmodHeader) & 0x7FF;
    if (scale & 0x400) scale -= 0x800;
    return scale;
}

// The scale of a decimal read.
int NumericScale(int declared) {
    if (declared == kNoScale) return kNoScale;
    // A negative scale rounds to tens; no decimal written has fewer places than 0.
    if (declared < 0) return 0;
    return declared <= kLargestScale ? declared : kNoScale;
}

void ApplyCharacterType(PgValueForm form, unsigned long size, PgSourceColumn& column) {
    ApplyFixedType(kTypeCharacter, form, column);
    column.info.size = size;
}

void ApplyServerType(Oid type, int typmod, PgSourceColumn& column) {
    column.info.scale = kNoScale;
    switch (type) {
        case kInt2Oid:
            return ApplyFixedType(kTypeSmallInt, PgValueForm::kInteger, column);
        case kInt4Oid:
            return ApplyFixedType(kTypeInteger, PgValueForm::kInteger, column);
        case kInt8Oid:
            return ApplyFixedType(kTypeBigInt, PgValueForm::kInteger, column);
        case kFloat4Oid:
            ApplyFixedType(kTypeDouble, PgValueForm::kReal4, column);
            column.info.size = sizeof(float);
            return;
        case kFloat8Oid:
            return ApplyFixedType(kTypeDouble, PgValueForm::kReal, column);
        case kBoolOid:
            return ApplyFixedType(kTypeBoolean, PgValueForm::kBoolean, column);
        case kNumericOid:
            ApplyFixedType(kTypeNumeric, PgValueForm::kNumeric, column);
            column.numericScale = DeclaredNumericScale(typmod);
            column.info.scale = NumericScale(column.numericScale);
            return;
        case kDateOid:
        case kTimeOid:
        case kTimestampOid:
            return ApplyFixedType(kTypeDateTime, PgValueForm::kText, column);
        case kTimestamptzOid:
            return ApplyFixedType(kTypeDateTime, PgValueForm::kUtcTimestamp, column);
        case kByteaOid:
            return ApplyFixedType(kTypeBinary, PgValueForm::kBytea, column);
        case kBpcharOid:
        case kVarcharOid: {
            const unsigned long size = typmod > kTypmodHeader
                                           ? static_cast<unsigned long>(typmod - kTypmodHeader)
                                           : kUnlimitedSize;
            return ApplyCharacterType(
                type == kBpcharOid ? PgValueForm::kPaddedText : PgValueForm::kText, size, column);
        }
        case kTextOid:
            return ApplyCharacterType(PgValueForm::kText, kUnlimitedSize, column);
        case kNameOid:
            return ApplyCharacterType(PgValueForm::kName, kNameBytes, column);
        default:
            // Any other type is read as its text, but holds no character text
            // that a write could give it (json, xml, arrays, "char").
            return ApplyFixedType(kTypeOther, PgValueForm::kText, column);
    }
}

std::string Value(const PGresult* result, int row, int column) {
    return PQgetvalue(result, row, column);
}

// Of the table whose OID is $1: its name, its columns (the names to write and
// find rows by), and its unique indexes on plain columns with, for each
// column, whether it is NOT NULL.
constexpr char kTableNameQuery[] =
    "SELECT n.nspname, c.relname FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = $1";
constexpr char kTableColumnsQuery[] =
    "SELECT attnum, attname, attgenerated <> '' FROM pg_catalog.pg_attribute "
    "WHERE attrelid = $1 AND attnum > 0 AND NOT attisdropped";
constexpr char kKeysQuery[] =
    "SELECT i.indexrelid, k.attnum, a.attnotnull, a.attname FROM pg_catalog.pg_index i "
    "CROSS JOIN LATERAL unnest(i.indkey::int2[]) WITH ORDINALITY AS k(attnum, position) "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum "
    "WHERE i.indrelid = $1 AND i.indisunique AND i.indisvalid AND i.indpred IS NULL "
    "AND i.indexprs IS NULL AND k.position <= i.indnkeyatts "
    "ORDER BY i.indisprimary DESC, i.indnkeyatts, i.indexrelid, k.position";

Status RunOnTable(PgConnection& connection, const char* query, const std::string& table,
                  PgResultHandle& result) {
    PgParameters parameters;
    parameters.AddText(table.c_str());
    return connection.Run(query, parameters, result);
}

}  // namespace

Status PgRowSource::Prepare(PgConnection& connection, const char* source, bool updatable,
                            const PgBoundParameters& parameters) {
    if (!source) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    std::string sql;
    if (!connection.converter().ToUtf8(source, std::strlen(source), sql)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    bool isQuery = IsQuery(sql);
    if (!isQuery) {
        Status described = DescribeTable(connection, sql);
        isQuery = !described.ok() &&
                  std::strcmp(described.code(), sqlstate::kUndefinedTable) == 0 &&
                  MayBeStatement(sql);
        if (!isQuery) TARN_DBA_RETURN_IF_ERROR(std::move(described));
    }
    if (!parameters.bound().empty()) {
        std::size_t placeholders = 0;
        if (isQuery) sql = NumberPlaceholders(sql, placeholders);
        TARN_DBA_RETURN_IF_ERROR(parameters.bound().CheckFills(placeholders));
        m_parameterTypes = parameters.parameters().types;
    }
    if (isQuery) {
        PgResultHandle description;
        TARN_DBA_RETURN_IF_ERROR(connection.Describe(sql, m_parameterTypes, description));
        m_query = sql;
        TARN_DBA_RETURN_IF_ERROR(DescribeColumns(connection, description.get()));
    }
    m_catalogDeferred = false;
    if (updatable) {
        // A row of a join may be one row of a table by its key, but it is
        // not the table's row alone: editing it would go past what it shows.
        if (FromClauseJoins(m_query)) {
            return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
        }
        // Without a bytea to stream the catalog facts do not shape the
        // query: they come in the round trip of its first rows.
        if (!HasTableBytea() && (!isQuery || NamesOneTable(m_query))) {
            TARN_DBA_RETURN_IF_ERROR(FindKeyTableOid());
            m_catalogDeferred = true;
            return Status();
        }
        TARN_DBA_RETURN_IF_ERROR(FindKeyTable(connection));
        // A subquery or WITH may hold a join, whose key columns may be of
        // another instance of the table than its other columns.
        if (isQuery && !NamesOneTable(m_query)) {
            return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
        }
        StreamByTableKey();
    } else if (!HasTableBytea()) {
        return Status();
    } else if (isQuery) {
        TARN_DBA_RETURN_IF_ERROR(StreamByInstanceKeys(connection));
    } else if (FindKeyTable(connection).ok()) {
        StreamByTableKey();
    } else {
        m_tableKey = PgRowKey();
    }
    WrapStreamedColumns();
    return Status();
}

bool PgRowSource::Plain() const {
    if (HasTableBytea()) return false;
    for (const PgSourceColumn& column : m_columns) {
        if (column.streamed || column.type >= kFirstDefinedOid) return false;
    }
    return true;
}

bool PgRowSource::HasTableBytea() const {
    for (const PgSourceColumn& column : m_columns) {
        if (column.table != 0 && column.form == PgValueForm::kBytea) return true;
    }
    return false;
}

void PgRowSource::StreamByTableKey() {
    m_rowKeys.assign(1, m_tableKey);
    for (PgSourceColumn& column : m_columns) {
        column.streamed = column.form == PgValueForm::kBytea && !column.origin.empty();
    }
}

// The source's query goes inside as it is; its columns are named by position,
// since its own names may repeat or be missing. The fields after the caller's
// columns (keys of streamed columns) come as they are, and after them each
// streamed value that is small enough to come with its row, else its first
// bytes (enough for a header that tells a size or a format): a read of those
// then costs no round trip. Their text is hex, twice their size, so that a
// batch of such rows stays a few MiB.
void PgRowSource::WrapStreamedColumns() {
    constexpr char kInlineBytes[] = "2048";
    constexpr char kHeadBytes[] = "64";
    std::string names;
    std::string list;
    bool anyStreamed = false;
    std::size_t fields = m_columns.size();
    for (const PgRowKey& key : m_rowKeys) {
        for (const int field : key.fields)
            fields = std::max(fields, static_cast<std::size_t>(field) + 1);
    }
    for (std::size_t i = 0; i < fields; ++i) {
        const bool streamed = i < m_columns.size() && m_columns[i].streamed;
        anyStreamed = anyStreamed || streamed;
        const std::string name = "tarn_" + std::to_string(i + 1);
        if (i > 0) {
            names += ", ";
            list += ", ";
        }
        names += name;
        list += streamed ? "octet_length(tarn_row." + name + ")" : "tarn_row." + name;
    }
    if (!anyStreamed) return;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_columns[i].streamed) continue;
        const std::string name = "tarn_row.tarn_" + std::to_string(i + 1);
        list += ", CASE WHEN octet_length(" + name + ") <= " + kInlineBytes + " THEN " + name +
                " ELSE substring(" + name + " FROM 1 FOR " + kHeadBytes + ") END";
        m_columns[i].inlineField = static_cast<int>(fields++);
    }
    // A final semicolon would end the statement inside the parentheses, a
    // final line comment would swallow them.
    std::size_t end = m_query.size();
    while (end > 0 && (m_query[end - 1] == ';' || IsAsciiSpace(m_query[end - 1]))) --end;
    m_query =
        "SELECT " + list + " FROM (" + m_query.substr(0, end) + "\n) AS tarn_row(" + names + ")";
}

// The name as one identifier, as stored; failing that, as the server folds an
// unquoted name, so that a table created as Items opens as "Items" too.
Status PgRowSource::DescribeTable(PgConnection& connection, const std::string& name) {
    PgResultHandle description;
    m_query = "SELECT * FROM " + QuoteIdentifier(name);
    Status status = connection.Describe(m_query, m_parameterTypes, description);
    const std::string folded = AsciiLowerCase(name);
    if (!status.ok() && std::strcmp(status.code(), sqlstate::kUndefinedTable) == 0 &&
        folded != name) {
        m_query = "SELECT * FROM " + QuoteIdentifier(folded);
        status = connection.Describe(m_query, m_parameterTypes, description);
    }
    TARN_DBA_RETURN_IF_ERROR(std::move(status));
    return DescribeColumns(connection, description.get());
}

Status PgRowSource::DescribeColumns(PgConnection& connection, const PGresult* description) {
    const int count = PQnfields(description);
    if (count == 0) return TARN_DBA_ERROR(message::kNotARowSource, nullptr);
    m_columns.assign(static_cast<std::size_t>(count), PgSourceColumn());
    for (int i = 0; i < count; ++i) {
        PgSourceColumn& column = m_columns[static_cast<std::size_t>(i)];
        const char* name = PQfname(description, i);
        if (!connection.converter().ToCp932(name, std::strlen(name), column.info.name)) {
            return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
        }
        ApplyServerType(PQftype(description, i), PQfmod(description, i), column);
        column.type = PQftype(description, i);
        column.table = PQftable(description, i);
        column.tableColumn = PQftablecol(description, i);
    }
    return FindTextTypes(connection);
}

// A type of the database's own is character text when the server counts it
// among the string types (citext): one question for all such columns.
Status PgRowSource::FindTextTypes(PgConnection& connection) {
    std::string types;
    for (const PgSourceColumn& column : m_columns) {
        if (column.info.type != kTypeOther || column.type < kFirstDefinedOid) continue;
        types += (types.empty() ? "{" : ",") + std::to_string(column.type);
    }
    if (types.empty()) return Status();
    types += "}";
    PgParameters parameters;
    parameters.AddText(types.c_str());
    PgResultHandle strings;
    TARN_DBA_RETURN_IF_ERROR(connection.Run(
        "SELECT oid FROM pg_catalog.pg_type WHERE oid = ANY ($1::oid[]) AND typcategory = 'S'",
        parameters, strings));
    for (int row = 0; row < PQntuples(strings.get()); ++row) {
        const Oid type =
            static_cast<Oid>(std::strtoul(PQgetvalue(strings.get(), row, 0), nullptr, 10));
        for (PgSourceColumn& column : m_columns) {
            if (column.type == type) ApplyCharacterType(PgValueForm::kText, kUnlimitedSize, column);
        }
    }
    return Status();
}

Status PgRowSource::ReadTableName(PgConnection& connection, const std::string& table,
                                  std::string& name) {
    PgResultHandle names;
    TARN_DBA_RETURN_IF_ERROR(RunOnTable(connection, kTableNameQuery, table, names));
    return ParseTableName(names.get(), name);
}

Status PgRowSource::ParseTableName(const PGresult* names, std::string& name) {
    if (PQntuples(names) != 1) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    name = QuoteIdentifier(Value(names, 0, 0)) + "." + QuoteIdentifier(Value(names, 0, 1));
    return Status();
}

// Every column of a table must come from the same one; expressions beside
// them are read but not written.
Status PgRowSource::FindKeyTableOid() {
    Oid table = 0;
    for (const PgSourceColumn& column : m_columns) {
        if (column.table == 0) continue;
        if (table != 0 && column.table != table) {
            return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
        }
        table = column.table;
    }
    if (table == 0) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    m_keyTableOid = std::to_string(table);
    return Status();
}

Status PgRowSource::FindKeyTable(PgConnection& connection) {
    TARN_DBA_RETURN_IF_ERROR(FindKeyTableOid());
    PgPipeline::Results answers;
    TARN_DBA_RETURN_IF_ERROR(
        connection.RunAll([this](PgPipeline& pipeline) { SendCatalogQueries(pipeline); }, answers));
    return TakeKeyTableFacts(answers, 0);
}

void PgRowSource::SendCatalogQueries(PgPipeline& pipeline) const {
    PgParameters parameters;
    parameters.AddText(m_keyTableOid.c_str());
    for (const char* query : {kTableNameQuery, kTableColumnsQuery, kKeysQuery}) {
        pipeline.Send(query, parameters);
    }
}

Status PgRowSource::TakeCatalogAnswers(const PgPipeline::Results& answers, std::size_t first) {
    TARN_DBA_RETURN_IF_ERROR(TakeKeyTableFacts(answers, first));
    StreamByTableKey();
    return Status();
}

Status PgRowSource::TakeKeyTableFacts(const PgPipeline::Results& answers, std::size_t first) {
    TARN_DBA_RETURN_IF_ERROR(ParseTableName(answers[first].get(), m_tableKey.table));
    TakeTableColumns(answers[first + 1].get());
    std::vector<Key> keys;
    ParseKeys(answers[first + 2].get(), keys);
    return FindKey(keys);
}

void PgRowSource::TakeTableColumns(const PGresult* rows) {
    for (int row = 0; row < PQntuples(rows); ++row) {
        const int number = std::atoi(PQgetvalue(rows, row, 0));
        const bool generated = Value(rows, row, 2) == "t";
        for (PgSourceColumn& column : m_columns) {
            if (column.table != 0 && column.tableColumn == number) {
                column.origin = Value(rows, row, 1);
                column.generated = generated;
            }
        }
    }
}

Status PgRowSource::ReadKeys(PgConnection& connection, const std::string& table,
                             std::vector<Key>& keys) {
    PgResultHandle found;
    TARN_DBA_RETURN_IF_ERROR(RunOnTable(connection, kKeysQuery, table, found));
    ParseKeys(found.get(), keys);
    return Status();
}

// Those whose columns are all NOT NULL, in the order found.
void PgRowSource::ParseKeys(const PGresult* rows, std::vector<Key>& keys) {
    const int count = PQntuples(rows);
    keys.clear();
    for (int first = 0; first < count;) {
        int end = first;
        Key key;
        bool notNull = true;
        for (; end < count && Value(rows, end, 0) == Value(rows, first, 0); ++end) {
            key.push_back({std::atoi(PQgetvalue(rows, end, 1)), Value(rows, end, 3)});
            notNull = notNull && Value(rows, end, 2) == "t";
        }
        if (notNull) keys.push_back(std::move(key));
        first = end;
    }
}

// The first key whose columns are all in the rowset.
Status PgRowSource::FindKey(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
        PgRowKey found{m_tableKey.table, {}, {}};
        for (const KeyColumn& part : key) {
            for (std::size_t i = 0; i < m_columns.size(); ++i) {
                if (m_columns[i].table != 0 && m_columns[i].tableColumn == part.number) {
                    found.names.push_back(m_columns[i].origin);
                    found.fields.push_back(static_cast<int>(i));
                    break;
                }
            }
        }
        if (found.fields.size() == key.size()) {
            m_tableKey = std::move(found);
            return Status();
        }
    }
    return TARN_DBA_ERROR(message::kNoRowKey, nullptr);
}

}  // namespace tarn::dbaccess
