// The editing half of the PostgreSQL cursor: values set on the current or a
// new row, written by key with RETURNING; BLOBs streamed through binary COPY
// are in PgCursorStreams.cpp.
#include "tarn/dbaccess/postgresql/PgCursor.h"

#include <algorithm>
#include <cstring>

#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/ValueConversion.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgErrors.h"
#include "tarn/dbaccess/postgresql/PgExactValues.h"

namespace tarn::dbaccess {

namespace {

// The longest bytea that the server stores: 1 GiB less its 4-byte header
// and 1 byte.
constexpr unsigned long kLargestBytea = 1073741819UL;

}  // namespace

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
    const PgSourceColumn& target = m_source.columns()[column];
    const bool bytea = target.form == PgValueForm::kBytea;
    if (!PgKeepsValue(target, value)) return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    Pending pending;
    // A column not set lends its buffer: rows written one after another reuse it.
    if (!m_pending[column].set) pending.bytes.swap(m_pending[column].bytes);
    pending.set = true;
    char number[kRealTextSize];
    switch (value.kind) {
        case CellValue::kNull:
            pending.null = true;
            break;
        case CellValue::kInteger:
            pending.bytes.assign(number, FormatInteger(value.integer, number));
            break;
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
            // The server would cut a longer name.
            if (target.form == PgValueForm::kName && value.size > kNameBytes) {
                return PgValueTooLargeError(__FILE__, __LINE__, kNameBytes);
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
    for (Pending& pending : m_pending) pending.Reset();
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

// A streamed column comes back as its length, like the cursor's fetch gives it.
std::string PgCursor::ReturningList(const std::string& qualifier) const {
    return " RETURNING " + ColumnList(qualifier);
}

std::string PgCursor::ColumnList(const std::string& qualifier) const {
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
    return list;
}

// "INSERT INTO t (a, b) VALUES ($1, $2)", "INSERT INTO t DEFAULT VALUES" or
// "UPDATE t SET a = $1, b = $2" for the columns set: built once for rows
// written one after another with the same columns.
const std::string& PgCursor::WriteText() {
    if (WritesSameColumns()) return m_writeText;
    std::vector<bool> columns(m_pending.size());
    for (std::size_t i = 0; i < m_pending.size(); ++i) columns[i] = m_pending[i].set;
    std::string names;
    std::string values;
    int placeholders = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]) continue;
        if (!names.empty()) {
            names += ", ";
            values += ", ";
        }
        const std::string placeholder = "$" + std::to_string(++placeholders);
        names += QuoteIdentifier(m_source.columns()[i].origin);
        if (!m_addingNew) names += " = " + placeholder;
        values += placeholder;
    }
    if (m_addingNew) {
        m_writeText =
            "INSERT INTO " + m_source.QualifiedTable() +
            (names.empty() ? " DEFAULT VALUES" : " (" + names + ") VALUES (" + values + ")");
    } else {
        m_writeText = "UPDATE " + m_source.QualifiedTable() + " SET " + names;
    }
    m_writeColumns.swap(columns);
    m_writeAdding = m_addingNew;
    return m_writeText;
}

bool PgCursor::WritesSameColumns() const {
    if (m_writeText.empty() || m_writeAdding != m_addingNew) return false;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].set != m_writeColumns[i]) return false;
    }
    return true;
}

// A new row with streams goes to its table in one COPY where the table
// allows it (PgCursorStreams.cpp). Otherwise a stream's column is written
// empty first; the bytes follow by the key that the write gave back, so one
// statement names the row for both.
Status PgCursor::Update() {
    if (!m_updatable) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    if (!m_addingNew) TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    if (m_appendOnly && m_addingNew) {
        bool queued = false;
        TARN_DBA_RETURN_IF_ERROR(QueueNewRow(queued));
        if (queued) return Status();
    }
    m_connection->LeaveReadTransaction();
    if (m_addingNew && HasStreams()) {
        bool copies = false;
        TARN_DBA_RETURN_IF_ERROR(CopiesNewRow(copies));
        if (copies) {
            PgResultHandle written;
            TARN_DBA_RETURN_IF_ERROR(
                m_connection->RunAtomically([&] { return CopyNewRow(written); }));
            AdoptWritten(std::move(written));
            return Status();
        }
    }
    PgParameters parameters;
    parameters.Reserve(m_pending.size() + m_source.tableKey().names.size());
    for (const Pending& pending : m_pending) {
        if (pending.set) AddPending(pending, parameters);
    }
    if (!m_addingNew && parameters.count() == 0) return Status();
    std::string& sql = m_statement;
    sql.assign(WriteText());
    if (!m_addingNew) sql += KeyCondition(m_source.tableKey(), parameters);
    if (m_returning.empty()) m_returning = ReturningList();
    sql += m_returning;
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
    TARN_DBA_RETURN_IF_ERROR(m_connection->RunPrepared(sql, parameters, written));
    // Nothing written: the row is gone, or a rule or trigger dropped the write.
    if (PQntuples(written.get()) != 1) return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    return Status();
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
    m_connection->LeaveReadTransaction();
    PgParameters parameters;
    const std::string sql =
        "DELETE FROM " + m_source.QualifiedTable() + KeyCondition(m_source.tableKey(), parameters);
    PgResultHandle result;
    TARN_DBA_RETURN_IF_ERROR(m_connection->RunPrepared(sql, parameters, result));
    if (std::strcmp(PQcmdTuples(result.get()), "0") == 0) {
        return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    }
    ClearPending();
    m_position = Position::kDeleted;
    return Status();
}

}  // namespace tarn::dbaccess
