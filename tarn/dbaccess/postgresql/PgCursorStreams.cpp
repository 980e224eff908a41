// The PostgreSQL cursor's stream writes, through binary COPY so that no
// value is ever whole in client memory. A new row goes into its table in one
// COPY, its value written once, where COPY does what INSERT would: a plain
// table without rules, row security or triggers of its own, and a key that
// the caller sets or a sequence gives. Any other write sets the row first and
// then its streamed columns from a temporary table.
#include <algorithm>
#include <cstring>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgCursor.h"

namespace tarn::dbaccess {

namespace {

// The stream bytes of a write go to the server in pieces of this size.
constexpr std::size_t kCopyPieceBytes = 1 << 20;
// The temporary table that a streamed write goes through; made and dropped
// inside the write, so one name serves every write of the connection.
constexpr char kStreamTable[] = "pg_temp.tarn_blob";

// The fields of kCopyTargetQuery's rows, one a column of the table.
enum : int {
    kEligibleField = 0,
    kNameField,
    kTypeField,
    kBinaryField,
    kAlwaysIdentityField,
    kSequenceField
};

// Whether the table $1 takes a new row through COPY as through INSERT, with
// the facts of each of its columns.
constexpr char kCopyTargetQuery[] =
    "SELECT c.relkind = 'r' AND NOT c.relhasrules AND NOT c.relrowsecurity AND NOT EXISTS "
    "(SELECT 1 FROM pg_catalog.pg_trigger g WHERE g.tgrelid = c.oid AND NOT g.tgisinternal), "
    "a.attname, pg_catalog.format_type(a.atttypid, -1), "
    "t.typreceive <> 0 AND t.typsend <> 0, a.attidentity = 'a', "
    "pg_catalog.pg_get_serial_sequence($1::text, a.attname::text) "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid WHERE c.oid = $1::text::pg_catalog.regclass "
    "AND a.attnum > 0 AND NOT a.attisdropped";

std::string CountedLength(long length) {
    const auto value = static_cast<unsigned long>(length);
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

}  // namespace

// The table's facts, once a cursor; per column of the cursor its type's name
// (without its modifier, which the COPY applies) where the type has a binary
// form, whether the server alone may give its value, and the sequence it
// takes its value from.
Status PgCursor::ReadCopyTarget() {
    m_copyTarget.read = true;
    const std::size_t count = m_source.columns().size();
    m_copyTarget.typeNames.assign(count, std::string());
    m_copyTarget.sequences.assign(count, std::string());
    m_copyTarget.alwaysIdentity.assign(count, false);
    const std::string table = m_source.QualifiedTable();
    PgParameters parameters;
    parameters.AddText(table.c_str());
    PgResultHandle facts;
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run(kCopyTargetQuery, parameters, facts));
    const PGresult* rows = facts.get();
    m_copyTarget.eligible = PQntuples(rows) > 0 && *PQgetvalue(rows, 0, kEligibleField) == 't';
    for (int row = 0; row < PQntuples(rows); ++row) {
        for (std::size_t i = 0; i < count; ++i) {
            if (m_source.columns()[i].origin != PQgetvalue(rows, row, kNameField)) continue;
            // A type without a binary form cannot go through binary COPY.
            if (*PQgetvalue(rows, row, kBinaryField) == 't') {
                m_copyTarget.typeNames[i] = PQgetvalue(rows, row, kTypeField);
            }
            m_copyTarget.alwaysIdentity[i] = *PQgetvalue(rows, row, kAlwaysIdentityField) == 't';
            m_copyTarget.sequences[i] = PQgetvalue(rows, row, kSequenceField);
        }
    }
    return Status();
}

// Only a bytea takes binary values as they are; a value the server alone
// may give is refused by INSERT, which COPY would take.
Status PgCursor::CopiesNewRow(bool& copies) {
    copies = false;
    if (!m_copyTarget.read) TARN_DBA_RETURN_IF_ERROR(ReadCopyTarget());
    if (!m_copyTarget.eligible) return Status();
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const Pending& pending = m_pending[i];
        if (!pending.set) continue;
        if (m_copyTarget.typeNames[i].empty() || m_copyTarget.alwaysIdentity[i] ||
            (pending.binary && !pending.stream &&
             m_source.columns()[i].form != PgValueForm::kBytea)) {
            return Status();
        }
    }
    // The row is read back by the key's values as the server took them.
    for (const int field : m_source.tableKey().fields) {
        const Pending& pending = m_pending[static_cast<std::size_t>(field)];
        if (pending.stream || (!pending.set && m_copyTarget.sequences[field].empty())) {
            return Status();
        }
    }
    copies = true;
    return Status();
}

// The values set, and the key's values from their sequences, come first in
// the server's binary forms from one query; the COPY sends them before the
// streams, and the row is read back by its key as a write's RETURNING gives it.
Status PgCursor::CopyNewRow(PgResultHandle& written) {
    PgParameters parameters;
    std::string values;
    std::string names;
    std::vector<int> keyValues;  // per key column, its field of `leading`
    int fields = 0;
    const auto addValue = [&](std::size_t column, const std::string& value) {
        values += (fields > 0 ? ", CAST(" : "CAST(") + value + " AS " +
                  m_copyTarget.typeNames[column] + ")";
        names += (fields > 0 ? ", " : "") + QuoteIdentifier(m_source.columns()[column].origin);
        return fields++;
    };
    std::vector<int> fieldOf(m_pending.size(), -1);
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (!m_pending[i].set || m_pending[i].stream) continue;
        const std::string placeholder = parameters.NextPlaceholder();
        AddPending(m_pending[i], parameters);
        fieldOf[i] = addValue(i, placeholder);
    }
    for (const int field : m_source.tableKey().fields) {
        const auto column = static_cast<std::size_t>(field);
        if (fieldOf[column] < 0) {
            const std::string placeholder = parameters.NextPlaceholder();
            parameters.AddText(m_copyTarget.sequences[column].c_str());
            fieldOf[column] = addValue(
                column, "pg_catalog.nextval(" + placeholder + "::text::pg_catalog.regclass)");
        }
        keyValues.push_back(fieldOf[column]);
    }
    PgResultHandle leading;
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run("SELECT " + values, parameters, leading,
                                               PgConnection::ResultFormat::kBinary));
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].stream) names += ", " + QuoteIdentifier(m_source.columns()[i].origin);
    }
    const std::string table = m_source.QualifiedTable();
    TARN_DBA_RETURN_IF_ERROR(
        m_connection->CopyIn("COPY " + table + " (" + names + ") FROM STDIN (FORMAT binary)",
                             [this, &leading] { return FeedStreams(leading.get()); }));
    return ReadCopiedRow(leading.get(), keyValues, written);
}

Status PgCursor::ReadCopiedRow(const PGresult* leading, const std::vector<int>& keyValues,
                               PgResultHandle& written) {
    const PgRowKey& key = m_source.tableKey();
    PgParameters parameters;
    std::string condition;
    for (std::size_t part = 0; part < key.names.size(); ++part) {
        condition += (part == 0 ? " WHERE " : " AND ") + QuoteIdentifier(key.names[part]) + " = " +
                     parameters.NextPlaceholder();
        parameters.AddBinary(PQgetvalue(leading, 0, keyValues[part]),
                             PQgetlength(leading, 0, keyValues[part]));
    }
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run(
        "SELECT " + ColumnList() + " FROM " + m_source.QualifiedTable() + condition, parameters,
        written));
    if (PQntuples(written.get()) != 1) return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    return Status();
}

// Through binary COPY into a temporary table, then into the row: no bytes
// are held whole on the client. `written` becomes the row as it ends.
Status PgCursor::WriteStreams(PgResultHandle& written) {
    const std::string table = m_source.QualifiedTable();
    std::string columns;
    std::string storage;
    std::string assignments;
    int count = 0;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (!m_pending[i].stream) continue;
        const std::string name = "tarn_" + std::to_string(++count);
        if (count > 1) {
            columns += ", ";
            storage += ", ";
            assignments += ", ";
        }
        columns += name + " bytea";
        // Compressed in passing only to be expanded again for the row.
        storage += "ALTER " + name + " SET STORAGE EXTERNAL";
        assignments += QuoteIdentifier(m_source.columns()[i].origin) + " = tarn_blob." + name;
    }
    TARN_DBA_RETURN_IF_ERROR(
        m_connection->Run("CREATE TEMPORARY TABLE tarn_blob (" + columns + ")"));
    TARN_DBA_RETURN_IF_ERROR(
        m_connection->Run(std::string("ALTER TABLE ") + kStreamTable + " " + storage));
    TARN_DBA_RETURN_IF_ERROR(
        m_connection->CopyIn(std::string("COPY ") + kStreamTable + " FROM STDIN (FORMAT binary)",
                             [this] { return FeedStreams(nullptr); }));
    // Names of the row's table qualified: the temporary table's might match.
    const std::string qualifier = table + ".";
    PgParameters parameters;
    const std::string sql =
        "UPDATE " + table + " SET " + assignments + " FROM " + kStreamTable +
        KeyCondition(m_source.tableKey(), parameters, written.get(), 0, qualifier) +
        ReturningList(qualifier);
    PgResultHandle final;
    TARN_DBA_RETURN_IF_ERROR(RunWrite(sql, parameters, final));
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run(std::string("DROP TABLE ") + kStreamTable));
    written = std::move(final);
    return Status();
}

// One tuple of binary COPY: the signature, flags and extension length, the
// field count, then each field as its length (-1 for NULL) and bytes: those
// of `leading`'s row when given, then the streams'; a count of -1 ends.
Status PgCursor::FeedStreams(const PGresult* leading) {
    static const char kHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
    std::string start(kHeader, sizeof kHeader - 1);
    const int leadingFields = leading ? PQnfields(leading) : 0;
    int fields = leadingFields;
    for (const Pending& pending : m_pending) fields += pending.stream ? 1 : 0;
    start += static_cast<char>(fields >> 8);
    start += static_cast<char>(fields & 0xFF);
    for (int field = 0; field < leadingFields; ++field) {
        const bool null = PQgetisnull(leading, 0, field) != 0;
        start += CountedLength(null ? -1 : PQgetlength(leading, 0, field));
        if (!null) start.append(PQgetvalue(leading, 0, field), PQgetlength(leading, 0, field));
    }
    TARN_DBA_RETURN_IF_ERROR(m_connection->PutCopyData(start.data(), start.size()));
    std::vector<char> piece(kCopyPieceBytes);
    for (const Pending& pending : m_pending) {
        if (!pending.stream) continue;
        const unsigned long length = pending.streamLength;
        const std::string size = CountedLength(static_cast<long>(length));
        TARN_DBA_RETURN_IF_ERROR(m_connection->PutCopyData(size.data(), size.size()));
        unsigned long sent = 0;
        while (sent < length) {
            const auto wanted =
                static_cast<ULONG>(std::min<unsigned long>(piece.size(), length - sent));
            ULONG got = 0;
            const HRESULT hr = pending.stream->Read(piece.data(), wanted, &got);
            if (FAILED(hr) || got > wanted) {
                return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
            }
            if (got == 0) return TARN_DBA_ERROR(message::kStreamTooShort, nullptr);
            TARN_DBA_RETURN_IF_ERROR(m_connection->PutCopyData(piece.data(), got));
            sent += got;
        }
    }
    static const char kTrailer[] = {'\xFF', '\xFF'};
    return m_connection->PutCopyData(kTrailer, sizeof kTrailer);
}

}  // namespace tarn::dbaccess
