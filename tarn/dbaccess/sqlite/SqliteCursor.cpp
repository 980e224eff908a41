#include "tarn/dbaccess/sqlite/SqliteCursor.h"

#include <cstring>

#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/sqlite/SqliteBlobStream.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"
#include "tarn/dbaccess/sqlite/SqliteSqlText.h"

namespace tarn::dbaccess {

namespace {

// The storage class that typeof() names.
CellValue::Kind KindOfTypeName(const unsigned char* name) {
    const char* text = reinterpret_cast<const char*>(name);
    if (!text || std::strcmp(text, "null") == 0) return CellValue::kNull;
    if (std::strcmp(text, "integer") == 0) return CellValue::kInteger;
    if (std::strcmp(text, "real") == 0) return CellValue::kReal;
    if (std::strcmp(text, "text") == 0) return CellValue::kText;
    return CellValue::kBlob;
}

// The type of a column without a declared type, from its first value.
TypeCode TypeOfKind(CellValue::Kind kind) {
    switch (kind) {
        case CellValue::kInteger:
            return kTypeBigInt;
        case CellValue::kReal:
            return kTypeDouble;
        case CellValue::kBlob:
            return kTypeBinary;
        case CellValue::kNull:
        case CellValue::kText:
            break;
    }
    return kTypeCharacter;
}

}  // namespace

SqliteCursor::SqliteCursor(std::shared_ptr<SqliteConnection> connection, bool updatable,
                           unsigned long maxRows)
    : m_connection(std::move(connection)), m_updatable(updatable), m_maxRows(maxRows) {}

SqliteCursor::~SqliteCursor() = default;

Status SqliteCursor::Open(std::shared_ptr<SqliteConnection> connection, const char* source,
                          bool updatable, unsigned long maxRows, std::unique_ptr<Cursor>& cursor) {
    std::unique_ptr<SqliteCursor> opened(new SqliteCursor(connection, updatable, maxRows));
    TARN_DBA_RETURN_IF_ERROR(opened->m_source.Prepare(*connection, source, opened->m_statement));
    const std::size_t count = opened->m_source.columns().size();
    opened->m_columns.reserve(count);
    for (const SqliteSourceColumn& column : opened->m_source.columns()) {
        opened->m_columns.push_back(column.info);
    }
    opened->m_cells.resize(count);
    opened->m_writer.reset(new SqliteRowWriter(count));
    TARN_DBA_RETURN_IF_ERROR(opened->TypeColumnsByValue());
    cursor = std::move(opened);
    return Status();
}

Cp932Converter& SqliteCursor::Text() { return m_connection->converter(); }

Status SqliteCursor::MoveNext() {
    m_writer->Clear();
    m_addingNew = false;
    if (m_hasPeekedRow) {
        m_hasPeekedRow = false;
        m_position = Position::kOnRow;
        return Status();
    }
    return Step();
}

Status SqliteCursor::Step() {
    const bool skipsWritten = m_source.hasRowid() && !m_writtenRowids.empty();
    for (;;) {
        if (m_finished || (m_maxRows > 0 && m_rowsRead >= m_maxRows)) {
            Finish();
            return Status();
        }
        const int rc = sqlite3_step(m_statement.get());
        if (rc == SQLITE_ROW) {
            if (skipsWritten && m_writtenRowids.count(sqlite3_column_int64(m_statement.get(), 0))) {
                continue;
            }
            LoadRow(m_statement.get(), false);
            ++m_rowsRead;
            m_position = Position::kOnRow;
            return Status();
        }
        if (rc == SQLITE_DONE) {
            Finish();
            return Status();
        }
        Status error = m_connection->Error(__FILE__, __LINE__, rc);
        Finish();
        return error;
    }
}

void SqliteCursor::Finish() {
    // Resetting ends the statement's read transaction, so other sessions may write.
    sqlite3_reset(m_statement.get());
    m_finished = true;
    m_position = Position::kAfterLast;
}

void SqliteCursor::LoadRow(sqlite3_stmt* statement, bool rereading) {
    m_bytes.clear();
    const int first = m_source.hasRowid() ? 1 : 0;
    if (first) m_rowid = sqlite3_column_int64(statement, 0);
    const std::vector<SqliteSourceColumn>& columns = m_source.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        StoredCell& cell = m_cells[i];
        const int index = static_cast<int>(i) + first;
        const bool typeOnly = rereading ? columns[i].declaredBinary() : columns[i].fetchedAsType;
        if (typeOnly) {
            cell.kind = KindOfTypeName(sqlite3_column_text(statement, index));
            cell.deferred = cell.kind != CellValue::kNull;
        } else if (first && columns[i].declaredBinary() &&
                   sqlite3_column_type(statement, index) == SQLITE_BLOB) {
            // Read again from the table when asked; no copy of a possibly huge value.
            cell.kind = CellValue::kBlob;
            cell.deferred = true;
        } else {
            LoadCell(statement, index, cell);
        }
    }
}

void SqliteCursor::LoadCell(sqlite3_stmt* statement, int index, StoredCell& cell) {
    cell.deferred = false;
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            cell.kind = CellValue::kInteger;
            cell.integer = sqlite3_column_int64(statement, index);
            return;
        case SQLITE_FLOAT:
            cell.kind = CellValue::kReal;
            cell.real = sqlite3_column_double(statement, index);
            return;
        case SQLITE_TEXT: {
            cell.kind = CellValue::kText;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            cell.size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
            cell.offset = m_bytes.size();
            m_bytes.append(text ? text : "", cell.size);
            return;
        }
        case SQLITE_BLOB: {
            cell.kind = CellValue::kBlob;
            const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, index));
            cell.size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
            cell.offset = m_bytes.size();
            m_bytes.append(blob ? blob : "", cell.size);
            return;
        }
        default:
            cell.kind = CellValue::kNull;
            return;
    }
}

Status SqliteCursor::TypeColumnsByValue() {
    bool anyUntyped = false;
    for (const SqliteSourceColumn& column : m_source.columns()) {
        anyUntyped = anyUntyped || column.typedByValue;
    }
    if (!anyUntyped) return Status();
    // The first row decides; it stays loaded for the first MoveNext.
    TARN_DBA_RETURN_IF_ERROR(Step());
    m_hasPeekedRow = m_position == Position::kOnRow;
    m_position = Position::kBeforeFirst;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_source.columns()[i].typedByValue) continue;
        m_columns[i].type = TypeOfKind(m_hasPeekedRow ? m_cells[i].kind : CellValue::kNull);
        m_columns[i].size = FixedSizeOf(m_columns[i].type);
        m_columns[i].scale = kNoScale;
    }
    return Status();
}

Status SqliteCursor::CheckCurrentRow() const {
    if (m_position == Position::kDeleted && !m_addingNew) {
        return TARN_DBA_ERROR(message::kRowDeleted, nullptr);
    }
    if (m_position != Position::kOnRow || m_addingNew) {
        return TARN_DBA_ERROR(message::kNoCurrentRow, nullptr);
    }
    return Status();
}

Status SqliteCursor::Value(unsigned long column, CellValue& value) {
    TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    StoredCell& cell = m_cells[column];
    if (cell.deferred && cell.kind != CellValue::kBlob) {
        TARN_DBA_RETURN_IF_ERROR(LoadDeferred(column));
    }
    value.kind = cell.kind;
    value.integer = cell.integer;
    value.real = cell.real;
    value.bytes = cell.deferred ? nullptr : m_bytes.data() + cell.offset;
    value.size = cell.deferred ? 0 : cell.size;
    return Status();
}

Status SqliteCursor::PrepareWithRowid(const std::string& sql, long long rowid,
                                      StatementHandle& statement) {
    TARN_DBA_RETURN_IF_ERROR(m_connection->PrepareSingle(sql, statement));
    const int rc = sqlite3_bind_int64(statement.get(), 1, rowid);
    return rc == SQLITE_OK ? Status() : m_connection->Error(__FILE__, __LINE__, rc);
}

Status SqliteCursor::LoadDeferred(unsigned long column) {
    StatementHandle statement;
    TARN_DBA_RETURN_IF_ERROR(
        PrepareWithRowid("SELECT " + QuoteIdentifier(m_source.columns()[column].origin) + " FROM " +
                             m_source.QualifiedTable() + " WHERE " + m_source.rowidName() + " = ?1",
                         m_rowid, statement));
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    if (rc != SQLITE_ROW) return m_connection->Error(__FILE__, __LINE__, rc);
    LoadCell(statement.get(), 0, m_cells[column]);
    return Status();
}

Status SqliteCursor::OpenBlobStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                                    unsigned long& length) {
    TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    const StoredCell& cell = m_cells[column];
    if (cell.kind == CellValue::kNull) {
        *stream = nullptr;
        isNull = true;
        length = 0;
        return Status();
    }
    if (cell.kind == CellValue::kBlob && cell.deferred) {
        sqlite3_blob* opened = nullptr;
        const int rc = sqlite3_blob_open(
            m_connection->handle(), m_source.schema().c_str(), m_source.table().c_str(),
            m_source.columns()[column].origin.c_str(), m_rowid, 0, &opened);
        BlobHandle blob(opened);
        if (rc != SQLITE_OK) return m_connection->Error(__FILE__, __LINE__, rc);
        length = static_cast<unsigned long>(sqlite3_blob_bytes(blob.get()));
        *stream = SqliteBlobStream::OverBlob(m_connection, std::move(blob));
        isNull = false;
        return Status();
    }
    CellValue value;
    TARN_DBA_RETURN_IF_ERROR(Value(column, value));
    std::string bytes;
    if (value.kind == CellValue::kBlob) {
        bytes.assign(value.bytes, value.size);
    } else if (value.kind != CellValue::kText) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    } else if (!Text().ToCp932(value.bytes, value.size, bytes)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    length = bytes.size();
    *stream = SqliteBlobStream::OverBytes(std::move(bytes));
    isNull = false;
    return Status();
}

Status SqliteCursor::CheckWritable(unsigned long column) const {
    if (!m_updatable || !m_source.hasRowid())
        return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    if (!m_addingNew) TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    const SqliteSourceColumn& source = m_source.columns()[column];
    if (source.origin.empty() || source.generated) {
        return TARN_DBA_ERROR(message::kColumnNotUpdatable, nullptr);
    }
    return Status();
}

Status SqliteCursor::SetValue(unsigned long column, const CellValue& value) {
    TARN_DBA_RETURN_IF_ERROR(CheckWritable(column));
    m_writer->Set(column, value);
    return Status();
}

Status SqliteCursor::SetBlobStream(unsigned long column, ISequentialStream* stream,
                                   unsigned long length) {
    TARN_DBA_RETURN_IF_ERROR(CheckWritable(column));
    m_writer->SetStream(column, stream, length);
    return Status();
}

Status SqliteCursor::AddNew() {
    if (!m_updatable || !m_source.hasRowid())
        return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    m_writer->Clear();
    m_addingNew = true;
    return Status();
}

Status SqliteCursor::Update() {
    if (!m_updatable || !m_source.hasRowid())
        return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    long long rowid = m_rowid;
    if (m_addingNew) {
        TARN_DBA_RETURN_IF_ERROR(m_writer->Insert(*m_connection, m_source, rowid));
        m_addingNew = false;
    } else {
        TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
        if (!m_writer->HasValues()) return Status();
        TARN_DBA_RETURN_IF_ERROR(m_writer->Update(*m_connection, m_source, rowid));
    }
    m_writer->Clear();
    // The scan may meet the written row again (a new one, or one whose rowid
    // changed); it has been current already.
    m_writtenRowids.insert(rowid);
    return RereadRow(rowid);
}

Status SqliteCursor::RereadRow(long long rowid) {
    StatementHandle statement;
    TARN_DBA_RETURN_IF_ERROR(PrepareWithRowid("SELECT " + m_source.RowSelectList() + " FROM " +
                                                  m_source.QualifiedTable() + " WHERE " +
                                                  m_source.rowidName() + " = ?1",
                                              rowid, statement));
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) {
        LoadRow(statement.get(), true);
        m_position = Position::kOnRow;
        return Status();
    }
    m_position = Position::kDeleted;
    if (rc == SQLITE_DONE) return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    return m_connection->Error(__FILE__, __LINE__, rc);
}

Status SqliteCursor::Delete() {
    if (!m_updatable || !m_source.hasRowid())
        return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    StatementHandle statement;
    TARN_DBA_RETURN_IF_ERROR(PrepareWithRowid(
        "DELETE FROM " + m_source.QualifiedTable() + " WHERE " + m_source.rowidName() + " = ?1",
        m_rowid, statement));
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE) return m_connection->Error(__FILE__, __LINE__, rc);
    if (sqlite3_changes(m_connection->handle()) == 0) {
        return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    }
    m_writer->Clear();
    m_position = Position::kDeleted;
    return Status();
}

}  // namespace tarn::dbaccess
