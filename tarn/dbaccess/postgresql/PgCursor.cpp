#include "tarn/dbaccess/postgresql/PgCursor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/MemoryStream.h"
#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/ValueConversion.h"
#include "tarn/dbaccess/postgresql/PgBlobStream.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgErrors.h"

namespace tarn::dbaccess {

namespace {

// A streamed bytea is read 1 MiB at a time: few round trips, and little
// client and server memory.
constexpr char kChunkBytes[] = "1048576";
// Rows per FETCH: few round trips, and a batch of a few hundred KiB for rows
// of usual width.
constexpr unsigned long kBatchRows = 1000;
// The longest bytea that the server stores: 1 GiB less its 4-byte header
// and 1 byte.
constexpr unsigned long kLargestBytea = 1073741819UL;
// The stream bytes of a write go to the server in pieces of this size.
constexpr std::size_t kCopyPieceBytes = 1 << 20;
// The temporary table that a streamed write goes through; made and dropped
// inside the write, so one name serves every write of the connection.
constexpr char kStreamTable[] = "pg_temp.tarn_blob";
// With TimeZone UTC the server writes every timestamptz with this offset.
constexpr char kUtcOffset[] = "+00";

bool ParseInteger(const char* text, std::size_t size, long long& value) {
    const std::from_chars_result parsed = std::from_chars(text, text + size, value);
    return parsed.ec == std::errc() && parsed.ptr == text + size;
}

// A NaN stays text, which reads as no number, as it does on SQLite.
bool ParseReal(const char* text, std::size_t size, double& value) {
    const std::from_chars_result parsed = std::from_chars(text, text + size, value);
    return parsed.ec == std::errc() && parsed.ptr == text + size && !std::isnan(value);
}

}  // namespace

PgCursor::PgCursor(std::shared_ptr<PgConnection> connection, bool updatable, unsigned long maxRows)
    : m_connection(std::move(connection)), m_updatable(updatable), m_maxRows(maxRows) {}

PgCursor::~PgCursor() {
    ClearPending();
    if (m_declared) m_connection->CloseCursor(m_name);
}

Status PgCursor::Open(std::shared_ptr<PgConnection> connection, const char* source, bool updatable,
                      unsigned long maxRows, std::unique_ptr<Cursor>& cursor) {
    std::unique_ptr<PgCursor> opened(new PgCursor(connection, updatable, maxRows));
    TARN_DBA_RETURN_IF_ERROR(opened->m_source.Prepare(*connection, source, updatable));
    const std::size_t count = opened->m_source.columns().size();
    opened->m_columns.reserve(count);
    for (const PgSourceColumn& column : opened->m_source.columns()) {
        opened->m_columns.push_back(column.info);
    }
    opened->m_decoded.resize(count);
    opened->m_decodedGeneration.assign(count, 0);
    opened->m_pending.resize(count);
    opened->m_name = connection->NewCursorName();
    TARN_DBA_RETURN_IF_ERROR(connection->Run("DECLARE " + opened->m_name +
                                             " NO SCROLL CURSOR WITH HOLD FOR " +
                                             opened->m_source.query()));
    opened->m_declared = true;
    cursor = std::move(opened);
    return Status();
}

Cp932Converter& PgCursor::Text() { return m_connection->converter(); }

Status PgCursor::MoveNext() {
    ClearPending();
    m_addingNew = false;
    TARN_DBA_RETURN_IF_ERROR(m_connection->CheckTransaction());
    if (m_position == Position::kAfterLast) return Status();
    if (m_maxRows > 0 && m_rowsRead >= m_maxRows) {
        Finish();
        return Status();
    }
    if (!m_batch || m_batchRow + 1 >= PQntuples(m_batch.get())) {
        if (m_finished) {
            Finish();
            return Status();
        }
        TARN_DBA_RETURN_IF_ERROR(Fetch());
        if (PQntuples(m_batch.get()) == 0) {
            Finish();
            return Status();
        }
    } else {
        ++m_batchRow;
    }
    ++m_rowsRead;
    ++m_rowGeneration;
    m_row = m_batch.get();
    m_rowIndex = m_batchRow;
    m_position = Position::kOnRow;
    return Status();
}

Status PgCursor::Fetch() {
    unsigned long wanted = kBatchRows;
    if (m_maxRows > 0 && m_maxRows - m_rowsRead < wanted) wanted = m_maxRows - m_rowsRead;
    // The previous batch goes first: only one is ever held.
    m_row = nullptr;
    m_batch.reset();
    m_batchRow = 0;
    Status status = m_connection->Run("FETCH FORWARD " + std::to_string(wanted) + " FROM " + m_name,
                                      PgParameters(), m_batch);
    if (!status.ok()) {
        m_batch.reset();
        Finish();
        return status;
    }
    if (static_cast<unsigned long>(PQntuples(m_batch.get())) < wanted) {
        m_finished = true;
        m_connection->CloseCursor(m_name);
        m_declared = false;
    }
    return Status();
}

void PgCursor::Finish() {
    m_position = Position::kAfterLast;
    m_finished = true;
    m_row = nullptr;
    m_batch.reset();
    m_written.reset();
    if (m_declared) {
        m_connection->CloseCursor(m_name);
        m_declared = false;
    }
}

Status PgCursor::CheckCurrentRow() const {
    if (m_position == Position::kDeleted && !m_addingNew) {
        return TARN_DBA_ERROR(message::kRowDeleted, nullptr);
    }
    if (m_position != Position::kOnRow || m_addingNew) {
        return TARN_DBA_ERROR(message::kNoCurrentRow, nullptr);
    }
    return Status();
}

Status PgCursor::Value(unsigned long column, CellValue& value) {
    if (m_position != Position::kOnRow || m_addingNew) return CheckCurrentRow();
    const int index = static_cast<int>(column);
    const std::size_t size = static_cast<std::size_t>(PQgetlength(m_row, m_rowIndex, index));
    // libpq gives a NULL the length 0, so only an empty value needs the test.
    if (size == 0 && PQgetisnull(m_row, m_rowIndex, index)) {
        value.kind = CellValue::kNull;
        return Status();
    }
    const PgSourceColumn& source = m_source.columns()[column];
    if (source.streamed) {
        // Still in the table: OpenBlobStream reads it.
        value.kind = CellValue::kBlob;
        value.bytes = nullptr;
        value.size = 0;
        return Status();
    }
    const char* text = PQgetvalue(m_row, m_rowIndex, index);
    value.kind = CellValue::kText;
    value.bytes = text;
    value.size = size;
    switch (source.form) {
        case PgValueForm::kInteger:
            if (ParseInteger(text, size, value.integer)) value.kind = CellValue::kInteger;
            break;
        case PgValueForm::kReal:
            if (ParseReal(text, size, value.real)) value.kind = CellValue::kReal;
            break;
        case PgValueForm::kBoolean:
            value.kind = CellValue::kInteger;
            value.integer = text[0] == 't' ? 1 : 0;
            break;
        case PgValueForm::kUtcTimestamp:
            if (size > sizeof kUtcOffset - 1 &&
                std::memcmp(text + size - (sizeof kUtcOffset - 1), kUtcOffset,
                            sizeof kUtcOffset - 1) == 0) {
                value.size = size - (sizeof kUtcOffset - 1);
            }
            break;
        case PgValueForm::kBytea: {
            if (m_decodedGeneration[column] != m_rowGeneration) {
                std::size_t length = 0;
                unsigned char* decoded =
                    PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
                if (!decoded) return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
                m_decoded[column].assign(reinterpret_cast<const char*>(decoded), length);
                PQfreemem(decoded);
                m_decodedGeneration[column] = m_rowGeneration;
            }
            value.kind = CellValue::kBlob;
            value.bytes = m_decoded[column].data();
            value.size = m_decoded[column].size();
            break;
        }
        case PgValueForm::kText:
            break;
    }
    return Status();
}

// A streamed column is read from the table by the row's key; any other value
// is in client memory already, as the batch holds it.
Status PgCursor::OpenBlobStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                                unsigned long& length) {
    if (m_source.columns()[column].streamed) {
        TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
        PgParameters parameters;
        const std::string query = ChunkQuery(column, parameters);
        return PgBlobStream::Open(m_connection, query, parameters, stream, isNull, length);
    }
    CellValue value;
    TARN_DBA_RETURN_IF_ERROR(Value(column, value));
    if (value.kind == CellValue::kNull) {
        *stream = nullptr;
        isNull = true;
        length = 0;
        return Status();
    }
    Cp932Converter::Converted bytes{value.bytes, value.size};
    if (value.kind == CellValue::kText && !Text().ToCp932(value.bytes, value.size, bytes)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    if (value.kind != CellValue::kText && value.kind != CellValue::kBlob) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    }
    IStream* opened = CMemoryStream::Create(reinterpret_cast<const BYTE*>(bytes.data),
                                            static_cast<UINT>(bytes.size));
    if (!opened) return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    *stream = opened;
    isNull = false;
    length = static_cast<unsigned long>(bytes.size);
    return Status();
}

Status PgCursor::CheckWritable(unsigned long column) const {
    if (!m_updatable) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    if (!m_addingNew) TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    if (!m_source.columns()[column].writable()) {
        return TARN_DBA_ERROR(message::kColumnNotUpdatable, nullptr);
    }
    return Status();
}

Status PgCursor::SetValue(unsigned long column, const CellValue& value) {
    TARN_DBA_RETURN_IF_ERROR(CheckWritable(column));
    const bool bytea = m_source.columns()[column].form == PgValueForm::kBytea;
    Pending pending;
    pending.set = true;
    char number[kRealTextSize];
    switch (value.kind) {
        case CellValue::kNull:
            pending.null = true;
            break;
        case CellValue::kInteger: {
            // The server would round an integer that no double holds.
            double real = 0;
            if (m_source.columns()[column].form == PgValueForm::kReal &&
                !CellToDouble(value, real)) {
                return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
            }
            pending.bytes.assign(number, FormatInteger(value.integer, number));
            break;
        }
        case CellValue::kReal:
            pending.bytes.assign(number, FormatReal(value.real, number));
            break;
        case CellValue::kText:
            if (bytea) {
                // Text in a bytea column is kept as the bytes a byte read gives back.
                pending.binary = true;
                if (!Text().ToCp932(value.bytes, value.size, pending.bytes)) {
                    return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
                }
                break;
            }
            // Text parameters end at a NUL, which no server text holds.
            if (std::memchr(value.bytes, '\0', value.size)) {
                return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
            }
            pending.bytes.assign(value.bytes, value.size);
            break;
        case CellValue::kBlob:
            pending.binary = true;
            pending.bytes.assign(value.bytes ? value.bytes : "", value.size);
            break;
    }
    // The server would read a number's text as escaped bytes.
    if (bytea && !pending.null && !pending.binary) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    }
    SetPending(column, std::move(pending));
    return Status();
}

Status PgCursor::SetBlobStream(unsigned long column, ISequentialStream* stream,
                               unsigned long length) {
    TARN_DBA_RETURN_IF_ERROR(CheckWritable(column));
    if (m_source.columns()[column].form != PgValueForm::kBytea) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    }
    if (length > kLargestBytea) return PgValueTooLargeError(__FILE__, __LINE__, kLargestBytea);
    Pending pending;
    pending.set = true;
    pending.binary = true;
    pending.stream = stream;
    pending.streamLength = length;
    stream->AddRef();
    SetPending(column, std::move(pending));
    return Status();
}

Status PgCursor::AddNew() {
    if (!m_updatable) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    ClearPending();
    m_addingNew = true;
    return Status();
}

// Every row move clears, so a read-only pass costs only a test.
void PgCursor::ClearPending() {
    if (!m_anyPending) return;
    for (unsigned long i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].set) SetPending(i, Pending());
    }
    m_anyPending = false;
}

void PgCursor::SetPending(unsigned long column, Pending pending) {
    if (m_pending[column].stream) m_pending[column].stream->Release();
    if (pending.set) m_anyPending = true;
    m_pending[column] = std::move(pending);
}

bool PgCursor::HasStreams() const {
    for (const Pending& pending : m_pending) {
        if (pending.stream) return true;
    }
    return false;
}

void PgCursor::AddPending(const Pending& pending, PgParameters& parameters) const {
    if (pending.null) {
        parameters.AddNull();
    } else if (pending.binary) {
        parameters.AddBinary(pending.bytes);
    } else {
        parameters.AddText(pending.bytes.c_str());
    }
}

// The key's text as the server wrote it reads back as the same value.
std::string PgCursor::KeyCondition(PgParameters& parameters, const PGresult* row, int index,
                                   const std::string& qualifier) const {
    if (!row) {
        row = m_row;
        index = m_rowIndex;
    }
    std::string condition;
    for (const std::size_t column : m_source.keyColumns()) {
        condition += condition.empty() ? " WHERE " : " AND ";
        condition += qualifier + QuoteIdentifier(m_source.columns()[column].origin) + " = " +
                     parameters.NextPlaceholder();
        parameters.AddText(PQgetvalue(row, index, static_cast<int>(column)));
    }
    return condition;
}

// The chunks of one row's value in offset order, as PgBlobStream reads them:
// one query, so one snapshot. A NULL or empty value still gives one row.
std::string PgCursor::ChunkQuery(unsigned long column, PgParameters& parameters) const {
    const std::string name = QuoteIdentifier(m_source.columns()[column].origin);
    return "SELECT octet_length(" + name + "), tarn_chunk.tarn_offset, substring(" + name +
           " FROM tarn_chunk.tarn_offset FOR " + kChunkBytes + ") FROM " +
           m_source.QualifiedTable() +
           " CROSS JOIN LATERAL generate_series(1, greatest(octet_length(" + name + "), 1), " +
           kChunkBytes + ") AS tarn_chunk(tarn_offset)" + KeyCondition(parameters);
}

// A streamed column comes back as its length, like the cursor's fetch gives it.
std::string PgCursor::ReturningList(const std::string& qualifier) const {
    std::string list;
    for (const PgSourceColumn& column : m_source.columns()) {
        if (!list.empty()) list += ", ";
        const std::string name = qualifier + QuoteIdentifier(column.origin);
        if (column.origin.empty()) {
            list += "NULL";
        } else if (column.streamed) {
            list += "octet_length(" + name + ")";
        } else {
            list += name;
        }
    }
    return " RETURNING " + list;
}

// A stream's column is written empty first; the bytes follow by the key
// that the write gave back, so one statement names the row for both.
Status PgCursor::Update() {
    if (!m_updatable) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    if (!m_addingNew) TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    PgParameters parameters;
    std::string names;
    std::string values;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (!m_pending[i].set) continue;
        if (!names.empty()) {
            names += ", ";
            values += ", ";
        }
        names += QuoteIdentifier(m_source.columns()[i].origin);
        if (!m_addingNew) names += " = " + parameters.NextPlaceholder();
        values += parameters.NextPlaceholder();
        AddPending(m_pending[i], parameters);
    }
    std::string sql;
    if (m_addingNew) {
        const std::string target =
            names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + values + ")";
        sql = "INSERT INTO " + m_source.QualifiedTable() + target + ReturningList();
    } else {
        if (names.empty()) return Status();
        sql = "UPDATE " + m_source.QualifiedTable() + " SET " + names + KeyCondition(parameters) +
              ReturningList();
    }
    PgResultHandle written;
    if (HasStreams()) {
        TARN_DBA_RETURN_IF_ERROR(m_connection->RunAtomically([&] {
            TARN_DBA_RETURN_IF_ERROR(RunWrite(sql, parameters, written));
            return WriteStreams(written);
        }));
    } else {
        TARN_DBA_RETURN_IF_ERROR(RunWrite(sql, parameters, written));
    }
    AdoptWritten(std::move(written));
    return Status();
}

Status PgCursor::RunWrite(const std::string& sql, const PgParameters& parameters,
                          PgResultHandle& written) {
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run(sql, parameters, written));
    // Nothing written: the row is gone, or a rule or trigger dropped the write.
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
                             [this] { return FeedStreams(); }));
    // Names of the row's table qualified: the temporary table's might match.
    const std::string qualifier = table + ".";
    PgParameters parameters;
    const std::string sql = "UPDATE " + table + " SET " + assignments + " FROM " + kStreamTable +
                            KeyCondition(parameters, written.get(), 0, qualifier) +
                            ReturningList(qualifier);
    PgResultHandle final;
    TARN_DBA_RETURN_IF_ERROR(RunWrite(sql, parameters, final));
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run(std::string("DROP TABLE ") + kStreamTable));
    written = std::move(final);
    return Status();
}

// One tuple of binary COPY: the signature, flags and extension length, the
// field count, then each field as its length and bytes; a count of -1 ends.
Status PgCursor::FeedStreams() {
    static const char kHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
    std::string start(kHeader, sizeof kHeader - 1);
    int fields = 0;
    for (const Pending& pending : m_pending) fields += pending.stream ? 1 : 0;
    start += static_cast<char>(fields >> 8);
    start += static_cast<char>(fields & 0xFF);
    TARN_DBA_RETURN_IF_ERROR(m_connection->PutCopyData(start.data(), start.size()));
    std::vector<char> piece(kCopyPieceBytes);
    for (const Pending& pending : m_pending) {
        if (!pending.stream) continue;
        const unsigned long length = pending.streamLength;
        const char size[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                              static_cast<char>(length >> 8), static_cast<char>(length)};
        TARN_DBA_RETURN_IF_ERROR(m_connection->PutCopyData(size, sizeof size));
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

void PgCursor::AdoptWritten(PgResultHandle written) {
    m_written = std::move(written);
    m_row = m_written.get();
    m_rowIndex = 0;
    ++m_rowGeneration;
    m_addingNew = false;
    m_position = Position::kOnRow;
    ClearPending();
}

Status PgCursor::Delete() {
    if (!m_updatable) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    PgParameters parameters;
    const std::string sql = "DELETE FROM " + m_source.QualifiedTable() + KeyCondition(parameters);
    PgResultHandle result;
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run(sql, parameters, result));
    if (std::strcmp(PQcmdTuples(result.get()), "0") == 0) {
        return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    }
    ClearPending();
    m_position = Position::kDeleted;
    return Status();
}

}  // namespace tarn::dbaccess
