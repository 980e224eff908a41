// The PostgreSQL cursor: a query read through a server-side cursor in
// batches, its values as the rowset reads them, and BLOBs streamed by key.
#include "tarn/dbaccess/postgresql/PgCursor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/MemoryStream.h"
#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/postgresql/PgBlobStream.h"
#include "tarn/dbaccess/postgresql/PgBoundParameters.h"
#include "tarn/dbaccess/postgresql/PgByteaText.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgErrors.h"
#include "tarn/dbaccess/postgresql/PgHeadStream.h"
#include "tarn/dbaccess/postgresql/PgHexStream.h"
#include "tarn/dbaccess/postgresql/PgPipeline.h"

namespace tarn::dbaccess {

namespace {

// A streamed bytea is read 1 MiB at a time: few round trips, and little
// client and server memory.
constexpr char kChunkBytes[] = "1048576";
// Rows of the first FETCH, which comes with the open: under 16 MiB for rows
// of up to 64 KiB. Each later FETCH asks for up to eight times as many, as
// many as fit in kBatchBytes at the widest row seen in the last batch: few
// round trips, and one batch in client memory at a time, small enough to
// stay in the processor's cache while its rows are read (a batch of 4 MiB
// made plain reads a third slower than one of 1 MiB).
constexpr unsigned long kFirstBatchRows = 256;
constexpr unsigned long kBatchGrowth = 8;
constexpr std::size_t kBatchBytes = 1 << 20;
constexpr unsigned long kMostBatchRows = 1UL << 20;
// What libpq keeps for each field of a row beside its text: its length and
// place, and the text's NUL.
constexpr std::size_t kFieldBytes = 17;
// The rows of a batch that its width is judged by.
constexpr int kSampledRows = 16;
// With TimeZone UTC the server writes every timestamptz with this offset.
constexpr char kUtcOffset[] = "+00";

bool ParseInteger(const char* text, std::size_t size, long long& value) {
    const std::from_chars_result parsed = std::from_chars(text, text + size, value);
    return parsed.ec == std::errc() && parsed.ptr == text + size;
}

// A NaN stays text, which reads as no number, as it does on SQLite; so does
// an infinity, whose text ("Infinity") then reads back as it was written.
bool ParseReal(const char* text, std::size_t size, double& value) {
    const std::from_chars_result parsed = std::from_chars(text, text + size, value);
    return parsed.ec == std::errc() && parsed.ptr == text + size && std::isfinite(value);
}

// The client memory that the widest of a few rows spread over `batch` takes.
std::size_t WidestRowBytes(const PGresult* batch) {
    const int rows = PQntuples(batch);
    const int fields = PQnfields(batch);
    const int samples = std::min(rows, kSampledRows);
    std::size_t widest = 0;
    for (int i = 0; i < samples; ++i) {
        const int row = static_cast<int>(static_cast<long long>(i) * rows / samples);
        std::size_t bytes = 0;
        for (int field = 0; field < fields; ++field) {
            bytes += static_cast<std::size_t>(PQgetlength(batch, row, field)) + kFieldBytes;
        }
        widest = std::max(widest, bytes);
    }
    return widest;
}

}  // namespace

PgCursor::PgCursor(std::shared_ptr<PgConnection> connection, bool updatable, unsigned long maxRows)
    : m_connection(std::move(connection)),
      m_updatable(updatable),
      m_maxRows(maxRows),
      m_batchRows(kFirstBatchRows) {}

PgCursor::~PgCursor() {
    ClearPending();
    CloseCursor();
}

// A source opened before on the connection is opened as it was, without a
// Describe; when it changed since, or its open fails, it is opened afresh.
Status PgCursor::Open(std::shared_ptr<PgConnection> connection, const char* source, bool updatable,
                      unsigned long maxRows, const BoundParameters& parameters,
                      std::unique_ptr<Cursor>& cursor) {
    if (!source) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    // The values travel with the DECLARE, as its parameters: nothing is
    // prepared beyond it.
    const PgBoundParameters bound(parameters);
    PgSourceCache& cache = connection->sources();
    const std::string key = PgSourceCache::Key(source, updatable, bound.parameters().types);
    if (const PgSourceCache::Entry* entry = cache.Find(key)) {
        const PgSourceCache::Entry kept = *entry;
        std::unique_ptr<PgCursor> opened(new PgCursor(connection, updatable, maxRows));
        opened->m_source = kept.source;
        if (opened->Start(bound.parameters(), &kept, nullptr).ok()) {
            cursor = std::move(opened);
            return Status();
        }
        cache.Forget(key);
        opened.reset();
        TARN_DBA_RETURN_IF_ERROR(connection->CheckTransaction());
    }
    std::unique_ptr<PgCursor> opened(new PgCursor(connection, updatable, maxRows));
    TARN_DBA_RETURN_IF_ERROR(opened->m_source.Prepare(*connection, source, updatable, bound));
    PgSourceCache::Entry learned;
    const bool plain = opened->m_source.Plain();
    if (plain) {
        learned.source = opened->m_source;
        learned.tables = PgSourceCache::TablesOf(opened->m_source);
    }
    TARN_DBA_RETURN_IF_ERROR(
        opened->Start(bound.parameters(), nullptr, plain ? &learned : nullptr));
    if (plain) cache.Keep(key, std::move(learned));
    cursor = std::move(opened);
    return Status();
}

Status PgCursor::Start(const PgParameters& values, const PgSourceCache::Entry* expected,
                       PgSourceCache::Entry* learned) {
    const std::size_t count = m_source.columns().size();
    m_columns.reserve(count);
    for (const PgSourceColumn& column : m_source.columns()) m_columns.push_back(column.info);
    m_decoded.resize(count);
    m_decodedGeneration.assign(count, 0);
    m_pending.resize(count);
    m_name = m_connection->NewCursorName();
    m_transactionRolledBack = m_connection->TransactionRolledBack();
    TARN_DBA_RETURN_IF_ERROR(Declare(values, expected, learned));
    m_batchRow = -1;
    return Status();
}

// The DECLARE and the first batch in one round trip, with the BEGIN of a read
// transaction, the catalog queries that the source left for now, and what
// checks or learns a source that the connection keeps: the query runs within
// the open, and a result of one batch ends its read transaction at once.
Status PgCursor::Declare(const PgParameters& values, const PgSourceCache::Entry* expected,
                         PgSourceCache::Entry* learned) {
    const unsigned long wanted = WantedRows();
    m_declared = true;
    const PgSourceCache::Entry* tables = expected ? expected : learned;
    const bool ofTables = tables && !tables->tables.empty();
    const std::size_t first = ofTables ? 1 : 0;
    PgPipeline::Results answers;
    Status status = m_connection->OpenRead(
        *this,
        [&](PgPipeline& pipeline) {
            PgParameters parameters;
            if (ofTables) {
                parameters.AddText(tables->tables.c_str());
                if (expected) parameters.AddText(expected->tableColumns.c_str());
                pipeline.Send(
                    expected ? PgSourceCache::CheckQuery() : PgSourceCache::ColumnsQuery(),
                    parameters);
            }
            pipeline.Send("DECLARE " + m_name + " NO SCROLL CURSOR FOR " + m_source.query(),
                          values);
            pipeline.Send(FetchQuery(wanted));
            if (m_source.defersCatalog()) m_source.SendCatalogQueries(pipeline);
        },
        answers);
    if (status.ok() && expected &&
        PgSourceCache::FieldsOf(answers[first + 1].get()) != expected->fields) {
        status = TARN_DBA_ERROR("the source changed since it was opened last", nullptr);
    }
    if (status.ok() && m_source.defersCatalog()) {
        status = m_source.TakeCatalogAnswers(answers, first + 2);
    }
    if (!status.ok()) {
        Finish();
        return status;
    }
    if (learned) {
        if (ofTables) learned->tableColumns = PQgetvalue(answers[0].get(), 0, 0);
        learned->fields = PgSourceCache::FieldsOf(answers[first + 1].get());
    }
    m_batch = std::move(answers[first + 1]);
    m_batchRow = 0;
    Fetched(m_batch.get(), wanted);
    FetchAhead();
    return Status();
}

// Not while a row limit counts the rows, nor once the rows come from the
// client's own storage.
void PgCursor::FetchAhead() {
    if (m_finished || !m_declared || m_spilled || m_maxRows > 0 || m_aheadRows > 0) return;
    const unsigned long wanted = m_batchRows;
    if (m_connection->SendAhead(*this, FetchQuery(wanted),
                                [this](PgResultHandle batch, Status status) {
                                    m_aheadBatch = std::move(batch);
                                    m_aheadStatus = std::move(status);
                                    m_aheadLanded = true;
                                })) {
        m_aheadRows = wanted;
    }
}

bool PgCursor::TakeAhead(PgResultHandle& batch, Status& status) {
    if (m_aheadRows == 0) return false;
    if (!m_aheadLanded) m_connection->Land();
    const unsigned long wanted = m_aheadRows;
    m_aheadRows = 0;
    m_aheadLanded = false;
    batch = std::move(m_aheadBatch);
    status = std::move(m_aheadStatus);
    m_aheadStatus = Status();
    if (status.ok()) Fetched(batch.get(), wanted);
    return true;
}

std::string PgCursor::FetchQuery(unsigned long wanted) const {
    return "FETCH FORWARD " + std::to_string(wanted) + " FROM " + m_name;
}

unsigned long PgCursor::WantedRows() const {
    if (m_maxRows > 0 && m_maxRows - m_rowsRead < m_batchRows) return m_maxRows - m_rowsRead;
    return m_batchRows;
}

// Fewer rows than `wanted` end the cursor's rows.
void PgCursor::Fetched(const PGresult* batch, unsigned long wanted) {
    const unsigned long rows = static_cast<unsigned long>(PQntuples(batch));
    if (rows < wanted) {
        m_finished = true;
        CloseCursor();
        return;
    }
    const std::size_t widest = std::max<std::size_t>(WidestRowBytes(batch), 1);
    m_batchRows = std::clamp<unsigned long>(
        std::min<unsigned long>(m_batchRows * kBatchGrowth, kBatchBytes / widest), 1,
        kMostBatchRows);
}

Cp932Converter& PgCursor::Text() { return m_connection->converter(); }

Status PgCursor::MoveNext() {
    ClearPending();
    m_addingNew = false;
    TARN_DBA_RETURN_IF_ERROR(m_connection->CheckTransaction());
    TARN_DBA_RETURN_IF_ERROR(CheckTransactionKept());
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
    const unsigned long wanted = WantedRows();
    // The previous batch goes first: only one is ever held.
    m_row = nullptr;
    m_batch.reset();
    m_batchRow = 0;
    Status status;
    if (m_spilled) {
        status = m_detachFailure.ok() ? m_spilled->Next(m_batch) : std::move(m_detachFailure);
        if (status.ok() && !m_batch) m_finished = true;
    } else if (!TakeAhead(m_batch, status)) {
        status = FetchFromServer(wanted, m_batch);
    }
    if (status.ok()) FetchAhead();
    if (!status.ok()) {
        m_batch.reset();
        Finish();
        return status;
    }
    if (!m_batch) m_batch.reset(PQmakeEmptyPGresult(nullptr, PGRES_TUPLES_OK));
    return Status();
}

// As a statement of SQLite's stops at a rollback: the rows read in the
// transaction may be rows that never were.
Status PgCursor::CheckTransactionKept() const {
    if (m_transactionRolledBack && *m_transactionRolledBack) {
        return TARN_DBA_ERROR(
            "cursor \"" + m_name + "\" ended with the rollback of its transaction",
            sqlstate::kInvalidCursorName);
    }
    return Status();
}

Status PgCursor::FetchFromServer(unsigned long wanted, PgResultHandle& batch) {
    if (!m_declared) {
        return TARN_DBA_ERROR("cursor \"" + m_name + "\" was closed with its transaction",
                              sqlstate::kInvalidCursorName);
    }
    TARN_DBA_RETURN_IF_ERROR(m_connection->RunForReader(*this, FetchQuery(wanted), batch));
    Fetched(batch.get(), wanted);
    return Status();
}

// The rows after the current batch, as far as m_maxRows allows, go to the
// spill file; the current row stays where it is.
void PgCursor::Detach() {
    m_spilled = std::make_unique<PgSpilledBatches>();
    PgResultHandle ahead;
    if (TakeAhead(ahead, m_detachFailure) && m_detachFailure.ok()) {
        m_detachFailure = m_spilled->Append(ahead.get());
    }
    const unsigned long held =
        m_batch ? static_cast<unsigned long>(PQntuples(m_batch.get()) - m_batchRow - 1) : 0;
    unsigned long left = m_maxRows > 0 ? m_maxRows - std::min(m_maxRows, m_rowsRead + held) : 0;
    while (m_detachFailure.ok() && !m_finished && (m_maxRows == 0 || left > 0)) {
        const unsigned long wanted = m_maxRows > 0 ? std::min(left, m_batchRows) : m_batchRows;
        PgResultHandle batch;
        m_detachFailure = FetchFromServer(wanted, batch);
        if (m_detachFailure.ok()) m_detachFailure = m_spilled->Append(batch.get());
        if (!m_detachFailure.ok()) break;
        left -= std::min(left, static_cast<unsigned long>(PQntuples(batch.get())));
    }
    m_finished = false;
    CloseCursor();
}

void PgCursor::Abandon() { m_declared = false; }

void PgCursor::CloseCursor() {
    if (!m_declared) return;
    m_declared = false;
    m_connection->EndRead(*this, m_name);
}

void PgCursor::Finish() {
    m_position = Position::kAfterLast;
    m_finished = true;
    m_row = nullptr;
    m_batch.reset();
    m_written.reset();
    CloseCursor();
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
        case PgValueForm::kReal4:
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
            TARN_DBA_RETURN_IF_ERROR(DecodeBytea(column, index));
            value.kind = CellValue::kBlob;
            value.bytes = m_decoded[column].data();
            value.size = m_decoded[column].size();
            break;
        }
        case PgValueForm::kPaddedText:
            // Insignificant to the server, which compares and casts without them.
            while (value.size > 0 && text[value.size - 1] == ' ') --value.size;
            break;
        case PgValueForm::kText:
        case PgValueForm::kName:
        case PgValueForm::kNumeric:
            break;
    }
    return Status();
}

// A streamed column is read from the table by the row's key; any other value
// is in client memory already, as the batch holds it.
Status PgCursor::OpenBlobStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                                unsigned long& length) {
    *stream = nullptr;
    isNull = true;
    length = 0;
    if (m_source.columns()[column].streamed) {
        TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
        // A NULL, or no row of the table there (an outer join), costs nothing.
        if (!HasRowKey(column) || PQgetisnull(m_row, m_rowIndex, static_cast<int>(column))) {
            return Status();
        }
        if (HasInlineValue(column)) return OpenInlineStream(column, stream, isNull, length);
        const std::vector<std::string> keyValues = RowKeyValues(column);
        PgParameters parameters;
        for (const std::string& value : keyValues) parameters.AddText(value.c_str());
        return PgBlobStream::Open(m_connection, *ChunkQuery(column), parameters, stream, isNull,
                                  length);
    }
    CellValue value;
    TARN_DBA_RETURN_IF_ERROR(Value(column, value));
    if (value.kind == CellValue::kNull) return Status();
    Cp932Converter::Converted bytes{value.bytes, value.size};
    if (value.kind == CellValue::kText && !Text().ToCp932(value.bytes, value.size, bytes)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    if (value.kind != CellValue::kText && value.kind != CellValue::kBlob) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    }
    return OpenMemoryStream(bytes.data, bytes.size, stream, isNull, length);
}

Status PgCursor::OpenMemoryStream(const char* bytes, std::size_t size, ISequentialStream** stream,
                                  bool& isNull, unsigned long& length) {
    IStream* opened =
        CMemoryStream::Create(reinterpret_cast<const BYTE*>(bytes), static_cast<UINT>(size));
    if (!opened) return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    *stream = opened;
    isNull = false;
    length = static_cast<unsigned long>(size);
    return Status();
}

// A row that a write gave back has no such field: its values are read by key.
bool PgCursor::HasInlineValue(unsigned long column) const {
    const int field = m_source.columns()[column].inlineField;
    return field >= 0 && field < PQnfields(m_row) && !PQgetisnull(m_row, m_rowIndex, field);
}

// The hex digits go into the stream as they are, decoded as they are read. A
// value too large to come whole came as its first bytes, which its stream
// gives without a round trip.
Status PgCursor::OpenInlineStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                                  unsigned long& length) {
    const int field = m_source.columns()[column].inlineField;
    const int lengthField = static_cast<int>(column);
    long long stored = 0;
    if (!ParseInteger(PQgetvalue(m_row, m_rowIndex, lengthField),
                      static_cast<std::size_t>(PQgetlength(m_row, m_rowIndex, lengthField)),
                      stored)) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    }
    const char* text = PQgetvalue(m_row, m_rowIndex, field);
    std::size_t count = 0;
    const char* digits = ByteaHexDigits(
        text, static_cast<std::size_t>(PQgetlength(m_row, m_rowIndex, field)), count);
    if (digits && count / 2 == static_cast<unsigned long long>(stored)) {
        PgHexStream* opened = PgHexStream::Create(digits, count);
        if (!opened) return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
        *stream = opened;
        isNull = false;
        length = static_cast<unsigned long>(count / 2);
        return Status();
    }
    TARN_DBA_RETURN_IF_ERROR(DecodeBytea(column, field));
    const std::string& bytes = m_decoded[column];
    if (bytes.size() == static_cast<unsigned long long>(stored)) {
        return OpenMemoryStream(bytes.data(), bytes.size(), stream, isNull, length);
    }
    return OpenHeadStream(column, bytes, static_cast<unsigned long>(stored), stream, isNull,
                          length);
}

// The value's first bytes `head`, of its `stored` length, came with the row;
// the rest is read by the row's key when asked for.
Status PgCursor::OpenHeadStream(unsigned long column, const std::string& head, unsigned long stored,
                                ISequentialStream** stream, bool& isNull, unsigned long& length) {
    PgHeadStream* opened =
        PgHeadStream::Create(m_connection, ChunkQuery(column), RowKeyValues(column), head, stored);
    if (!opened) return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    *stream = opened;
    isNull = false;
    length = stored;
    return Status();
}

// Field `field` of the current row into m_decoded[column], once a row.
Status PgCursor::DecodeBytea(unsigned long column, int field) {
    if (m_decodedGeneration[column] == m_rowGeneration) return Status();
    if (!DecodeByteaText(PQgetvalue(m_row, m_rowIndex, field),
                         static_cast<std::size_t>(PQgetlength(m_row, m_rowIndex, field)),
                         m_decoded[column])) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    }
    m_decodedGeneration[column] = m_rowGeneration;
    return Status();
}

// The key's text as the server wrote it reads back as the same value.
std::string PgCursor::KeyCondition(const PgRowKey& key, PgParameters& parameters,
                                   const PGresult* row, int index,
                                   const std::string& qualifier) const {
    if (!row) {
        row = m_row;
        index = m_rowIndex;
    }
    std::string condition;
    for (std::size_t part = 0; part < key.names.size(); ++part) {
        condition += condition.empty() ? " WHERE " : " AND ";
        condition +=
            qualifier + QuoteIdentifier(key.names[part]) + " = " + parameters.NextPlaceholder();
        parameters.AddText(PQgetvalue(row, index, key.fields[part]));
    }
    return condition;
}

// Without a key the row of an outer join has no row of the table there.
bool PgCursor::HasRowKey(unsigned long column) const {
    for (const int field : m_source.rowKeys()[m_source.columns()[column].rowKey].fields) {
        if (PQgetisnull(m_row, m_rowIndex, field)) return false;
    }
    return true;
}

// The text of the key values that streamed `column` is read by, in the
// current row.
std::vector<std::string> PgCursor::RowKeyValues(unsigned long column) const {
    std::vector<std::string> values;
    for (const int field : m_source.rowKeys()[m_source.columns()[column].rowKey].fields) {
        values.emplace_back(PQgetvalue(m_row, m_rowIndex, field));
    }
    return values;
}

// The chunks of one row's value in offset order, as PgBlobStream reads them:
// one query, so one snapshot. A NULL or empty value still gives one row.
// Built once a column: the key's values fill its placeholders in order.
const std::shared_ptr<const std::string>& PgCursor::ChunkQuery(unsigned long column) {
    if (m_chunkQueries.size() <= column) m_chunkQueries.resize(m_source.columns().size());
    std::shared_ptr<const std::string>& query = m_chunkQueries[column];
    if (query) return query;
    const PgSourceColumn& source = m_source.columns()[column];
    const PgRowKey& key = m_source.rowKeys()[source.rowKey];
    const std::string name = QuoteIdentifier(source.origin);
    std::string text = "SELECT octet_length(" + name + "), tarn_chunk.tarn_offset, substring(" +
                       name + " FROM tarn_chunk.tarn_offset FOR " + kChunkBytes + ") FROM " +
                       key.table + " CROSS JOIN LATERAL generate_series(1, greatest(octet_length(" +
                       name + "), 1), " + kChunkBytes + ") AS tarn_chunk(tarn_offset)";
    for (std::size_t part = 0; part < key.names.size(); ++part) {
        text += (part == 0 ? " WHERE " : " AND ") + QuoteIdentifier(key.names[part]) + " = $" +
                std::to_string(part + 1);
    }
    query = std::make_shared<const std::string>(std::move(text));
    return query;
}

}  // namespace tarn::dbaccess
