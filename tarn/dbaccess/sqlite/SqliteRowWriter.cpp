/*
 * Gathers the values set for one row of a rowset and writes them as a single INSERT or UPDATE,
 * then copies streamed BLOBs into the row in chunks. Set and SetStream fill m_pending by column;
 * Insert and Update go through Write, which decides whether a savepoint surrounds WriteRow.
 * WriteRow fetches a prepared statement, binds, steps, settles the rowid and then pulls the
 * streams. The columns marked as set in m_pending decide the SQL text, the parameter numbers and
 * which prepared statement fits. HoldWrittenRow leaves the values in place so that KnowsWrittenRow
 * and WrittenValue can describe the stored row; the next Set clears them.
 */
#include "tarn/dbaccess/sqlite/SqliteRowWriter.h"

#include <sqlite3.h>

#include <algorithm>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/sqlite/SqliteAffinity.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"
#include "tarn/dbaccess/sqlite/SqliteRowSource.h"

namespace tarn::dbaccess {

namespace {

// The size of the stack buffer in PullStreams, and so the most that one Read asks of a stream.
constexpr std::size_t kBlobChunkSize = 16384;
// Few sets of columns are written through one rowset; beyond this many the
// least recently used statement goes.
constexpr std::size_t kMostPrepared = 8;

}  // namespace

// Index i of m_pending stands for source.columns()[i] throughout, so the count must be that of the
// row source's columns.
SqliteRowWriter::SqliteRowWriter(std::size_t columnCount) : m_pending(columnCount) {}

SqliteRowWriter::~SqliteRowWriter() { Clear(); }

// Copies the bytes of a text or BLOB, so the caller's buffer need not outlive the call. Setting a
// column twice replaces its value and counts it once in m_setCount, which later gives the number
// of the rowid parameter.
void SqliteRowWriter::Set(std::size_t column, const CellValue& value) {
    // The values of a row already written are kept only until the first value of the next one;
    // without this they would be written into that row too.
    if (m_holdsWrittenRow) ClearValues();
    Pending& pending = m_pending[column];
    if (!pending.set) ++m_setCount;
    // The column owns one reference to its stream, given up here because the new value takes its
    // place.
    if (pending.stream) {
        pending.stream->Release();
        --m_streamCount;
    }
    pending.set = true;
    pending.kind = value.kind;
    pending.integer = value.integer;
    pending.real = value.real;
    pending.stream = nullptr;
    pending.streamLength = 0;
    if (value.kind == CellValue::kText || value.kind == CellValue::kBlob) {
        pending.bytes.assign(value.bytes ? value.bytes : "", value.size);
    } else {
        pending.bytes.clear();
    }
}

void SqliteRowWriter::SetStream(std::size_t column, ISequentialStream* stream,
                                unsigned long length) {
    // The reference is taken before Set, which may release the same stream when the column already
    // holds it; the other order could destroy the object.
    stream->AddRef();
    // Marks the column as an empty BLOB and drops any earlier stream, before the new one is
    // attached.
    Set(column, CellValue{CellValue::kBlob, 0, 0.0, nullptr, 0});
    m_pending[column].stream = stream;
    m_pending[column].streamLength = length;
    ++m_streamCount;
}

// The bytes keep their capacity for the next row's values.
void SqliteRowWriter::ClearValues() {
    for (Pending& pending : m_pending) {
        if (pending.stream) pending.stream->Release();
        pending.set = false;
        pending.kind = CellValue::kNull;
        pending.stream = nullptr;
        pending.streamLength = 0;
        pending.bytes.clear();
    }
    m_setCount = 0;
    m_streamCount = 0;
    m_holdsWrittenRow = false;
}

// Gives up the streams but leaves the set flags, kinds and bytes for KnowsWrittenRow and
// WrittenValue. With m_setCount at 0, an Update before the next Set writes nothing.
void SqliteRowWriter::HoldWrittenRow() {
    // The loop ends as soon as the last stream is released, and does not start when there is none.
    for (std::size_t i = 0; m_streamCount > 0 && i < m_pending.size(); ++i) {
        Pending& pending = m_pending[i];
        if (!pending.stream) continue;
        pending.stream->Release();
        pending.stream = nullptr;
        pending.streamLength = 0;
        --m_streamCount;
    }
    m_setCount = 0;
    m_holdsWrittenRow = true;
}

Status SqliteRowWriter::Insert(SqliteConnection& connection, const SqliteRowSource& source,
                               long long& rowid) {
    return Write(connection, source, Statement::kInsert, rowid);
}

Status SqliteRowWriter::Update(SqliteConnection& connection, const SqliteRowSource& source,
                               long long& rowid) {
    // An UPDATE without assignments is not valid SQL, so nothing to set counts as success and
    // leaves rowid alone. Insert has no such test: a row with no values set is still a row.
    if (m_setCount == 0) return Status();
    return Write(connection, source, Statement::kUpdate, rowid);
}

// Names only the columns that are set, so the others get their defaults. With columns a, b and c
// of which a and c are set, the lists are ("a", "c") and (?1, ?2).
std::string SqliteRowWriter::InsertSql(const SqliteRowSource& source) const {
    std::string sql = "INSERT INTO " + source.QualifiedTable();
    // SQL has no form with empty lists; this one inserts a row of defaults.
    if (m_setCount == 0) return sql + " DEFAULT VALUES";
    std::string names;
    std::string values;
    int parameter = 0;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (!m_pending[i].set) continue;
        if (parameter > 0) {
            names += ", ";
            values += ", ";
        }
        names += QuoteIdentifier(source.columns()[i].origin);
        values += "?" + std::to_string(++parameter);
    }
    return sql + " (" + names + ") VALUES (" + values + ")";
}

// The rowid takes the parameter after the values: with two columns set they are ?1 and ?2, and the
// WHERE clause compares with ?3. WriteRow binds it at m_setCount + 1, which must stay the same
// number.
std::string SqliteRowWriter::UpdateSql(const SqliteRowSource& source) const {
    std::string sql = "UPDATE " + source.QualifiedTable() + " SET ";
    int parameter = 0;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (!m_pending[i].set) continue;
        if (parameter > 0) sql += ", ";
        sql += QuoteIdentifier(source.columns()[i].origin) + " = ?" + std::to_string(++parameter);
    }
    return sql + " WHERE " + source.rowidName() + " = ?" + std::to_string(parameter + 1);
}

Status SqliteRowWriter::Write(SqliteConnection& connection, const SqliteRowSource& source,
                              Statement kind, long long& rowid) {
    // Cleared before anything can fail, so that KnowsWrittenRow never answers for an earlier
    // write.
    m_wroteAlone = false;
    TARN_DBA_RETURN_IF_ERROR(connection.CheckTransaction());
    // Both the prepared statements and the answer of WritesAlone depend on the schema, so a new
    // generation discards them together.
    if (m_generation != connection.schemaGeneration()) {
        m_prepared.clear();
        m_writesAloneKnown = false;
        m_generation = connection.schemaGeneration();
    }
    bool guarded = true;
    TARN_DBA_RETURN_IF_ERROR(NeedsSavepoint(connection, source, kind, guarded));
    // WriteRow works on a copy; the caller's rowid changes only once the write has succeeded,
    // savepoint release included.
    long long written = rowid;
    if (!guarded) {
        TARN_DBA_RETURN_IF_ERROR(WriteRow(connection, source, kind, written));
        rowid = written;
        m_wroteAlone = true;
        return Status();
    }
    // Asked before the SAVEPOINT, since opening one outside a transaction turns autocommit off and
    // the answer would be lost.
    const bool ownTransaction = sqlite3_get_autocommit(connection.handle()) != 0;
    TARN_DBA_RETURN_IF_ERROR(connection.Run("SAVEPOINT tarn_row_write"));
    Status status = WriteRow(connection, source, kind, written);
    if (status.ok()) {
        // Where the savepoint began the transaction, releasing it is the commit and can fail like
        // one, so its status counts as the write's.
        status = connection.Run("RELEASE tarn_row_write");
        if (status.ok()) {
            rowid = written;
            return status;
        }
    }
    // Back to the row as it was. Outside a transaction of the caller's the
    // savepoint is a transaction of its own, which a failed commit leaves open.
    if (ownTransaction) {
        connection.Run("ROLLBACK");
    } else {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE removes it and
        // the caller's transaction goes on.
        connection.Run("ROLLBACK TO tarn_row_write");
        connection.Run("RELEASE tarn_row_write");
    }
    return status;
}

// Tells whether a failure could leave part of the write behind. The answer is yes until every test
// has passed, and always yes in autocommit mode, so m_wroteAlone is only ever set inside a
// transaction that was already open.
Status SqliteRowWriter::NeedsSavepoint(SqliteConnection& connection, const SqliteRowSource& source,
                                       Statement kind, bool& needed) {
    needed = true;
    if (sqlite3_get_autocommit(connection.handle()) != 0) return Status();
    // Only streams and, in an UPDATE, rowid aliases matter here; an INSERT without streams skips
    // the scan.
    for (std::size_t i = 0;
         (m_streamCount > 0 || kind == Statement::kUpdate) && i < m_pending.size(); ++i) {
        const Pending& pending = m_pending[i];
        if (!pending.set) continue;
        // The stream is read after the row is written, and a failed read must take the row back. A
        // stream of length 0 is never read and needs no guard.
        if (pending.stream && pending.streamLength > 0) return Status();
        // FollowRowid runs a further query after the UPDATE has moved the row, and that query can
        // fail.
        if (kind == Statement::kUpdate && source.columns()[i].rowidAlias) return Status();
    }
    if (!m_writesAloneKnown) {
        TARN_DBA_RETURN_IF_ERROR(source.WritesAlone(connection, m_writesAlone));
        m_writesAloneKnown = true;
    }
    needed = !m_writesAlone;
    return Status();
}

Status SqliteRowWriter::WriteRow(SqliteConnection& connection, const SqliteRowSource& source,
                                 Statement kind, long long& rowid) {
    sqlite3_stmt* statement = nullptr;
    TARN_DBA_RETURN_IF_ERROR(PreparedFor(connection, source, kind, statement));
    const StatementUse use(statement);
    TARN_DBA_RETURN_IF_ERROR(Bind(connection, statement));
    int rc = SQLITE_OK;
    if (kind == Statement::kUpdate) {
        // Bind has used parameters 1 to m_setCount. This is the rowid the row has before the
        // UPDATE, even if the UPDATE moves it.
        rc = sqlite3_bind_int64(statement, static_cast<int>(m_setCount) + 1, rowid);
        if (rc != SQLITE_OK) return connection.Error(__FILE__, __LINE__, rc);
    }
    rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) return connection.Error(__FILE__, __LINE__, rc);
    // Nothing written: the row is gone, or a trigger dropped the write.
    if (sqlite3_changes(connection.handle()) == 0) {
        return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    }
    if (kind == Statement::kInsert) {
        rowid = sqlite3_last_insert_rowid(connection.handle());
    } else {
        // Must come before PullStreams, which opens the BLOBs by the row's new rowid.
        TARN_DBA_RETURN_IF_ERROR(FollowRowid(connection, source, rowid));
    }
    return PullStreams(connection, source, rowid);
}

Status SqliteRowWriter::PreparedFor(SqliteConnection& connection, const SqliteRowSource& source,
                                    Statement kind, sqlite3_stmt*& statement) {
    for (std::size_t i = 0; i < m_prepared.size(); ++i) {
        if (!Matches(m_prepared[i], kind)) continue;
        // Moves the match to the front and shifts those before it back by one: with A, B, C and a
        // match at C, the order becomes C, A, B. The last entry is thus the least recently used.
        std::rotate(m_prepared.begin(), m_prepared.begin() + static_cast<std::ptrdiff_t>(i),
                    m_prepared.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        statement = m_prepared.front().statement.get();
        return Status();
    }
    StatementHandle prepared;
    TARN_DBA_RETURN_IF_ERROR(connection.PrepareSingle(
        kind == Statement::kInsert ? InsertSql(source) : UpdateSql(source), prepared));
    // Done only after the new statement has been prepared, so a failure costs no cached one.
    if (m_prepared.size() == kMostPrepared) m_prepared.pop_back();
    std::vector<char> columns;
    columns.reserve(m_pending.size());
    for (const Pending& pending : m_pending) columns.push_back(pending.set ? 1 : 0);
    m_prepared.insert(m_prepared.begin(), Prepared{kind, std::move(columns), std::move(prepared)});
    statement = m_prepared.front().statement.get();
    return Status();
}

bool SqliteRowWriter::Matches(const Prepared& prepared, Statement kind) const {
    if (prepared.kind != kind) return false;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if ((prepared.columns[i] != 0) != m_pending[i].set) return false;
    }
    return true;
}

// Whether the stored row can be told from the bound values without reading it back. Each column
// must be a rowid alias or have been set, so an UPDATE of only some columns usually answers no.
bool SqliteRowWriter::KnowsWrittenRow(const SqliteRowSource& source, long long rowid) {
    // This also rules out streams with content, whose bytes are not in m_pending: NeedsSavepoint
    // asks for a savepoint for them, and m_wroteAlone then stays false.
    if (!m_wroteAlone) return false;
    if (m_columnFacts.empty()) LearnColumns(source);
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const ColumnFacts& facts = m_columnFacts[i];
        const Pending& pending = m_pending[i];
        if (facts.rowidAlias) {
            // A key set otherwise than as the rowid's integer is stored as SQLite made it.
            if (pending.set && (pending.kind != CellValue::kInteger || pending.integer != rowid)) {
                return false;
            }
        } else if (!pending.set || facts.repeatedOrigin ||
                   !StoresAsBound(facts.affinity, WrittenValue(i, rowid))) {
            return false;
        }
    }
    return true;
}

// An unset column reads as the rowid, which is right only for a rowid alias: after an INSERT that
// got rowid 7, an unset key column gives the integer 7. The bytes point into m_pending and hold
// until the column is next set or cleared.
CellValue SqliteRowWriter::WrittenValue(std::size_t column, long long rowid) const {
    const Pending& pending = m_pending[column];
    CellValue value;
    value.kind = pending.set ? pending.kind : CellValue::kInteger;
    value.integer = pending.set ? pending.integer : rowid;
    value.real = pending.real;
    if (pending.kind == CellValue::kText || pending.kind == CellValue::kBlob) {
        value.bytes = pending.bytes.data();
        value.size = pending.bytes.size();
    }
    return value;
}

void SqliteRowWriter::LearnColumns(const SqliteRowSource& source) {
    const std::vector<SqliteSourceColumn>& columns = source.columns();
    m_columnFacts.clear();
    for (const SqliteSourceColumn& column : columns) {
        m_columnFacts.push_back(ColumnFacts{column.affinity, column.rowidAlias, false});
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        for (std::size_t j = i + 1; j < columns.size(); ++j) {
            // Expressions all have an empty origin and must not count as repeats of each other.
            if (!columns[i].origin.empty() && columns[i].origin == columns[j].origin) {
                m_columnFacts[i].repeatedOrigin = m_columnFacts[j].repeatedOrigin = true;
            }
        }
    }
}

// The last value set to a rowid alias is where the UPDATE moved the row; the
// row is found by it, as SQLite converted it for the key (text "12" is 12).
Status SqliteRowWriter::FollowRowid(SqliteConnection& connection, const SqliteRowSource& source,
                                    long long& rowid) const {
    const Pending* key = nullptr;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].set && source.columns()[i].rowidAlias) key = &m_pending[i];
    }
    // Without a key among the values the row stayed where it was, and rowid is still right.
    if (!key) return Status();
    StatementHandle statement;
    TARN_DBA_RETURN_IF_ERROR(connection.PrepareSingle("SELECT " + source.rowidName() + " FROM " +
                                                          source.QualifiedTable() + " WHERE " +
                                                          source.rowidName() + " = ?1",
                                                      statement));
    int rc = BindValue(statement.get(), 1, *key);
    if (rc != SQLITE_OK) return connection.Error(__FILE__, __LINE__, rc);
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    if (rc != SQLITE_ROW) return connection.Error(__FILE__, __LINE__, rc);
    rowid = sqlite3_column_int64(statement.get(), 0);
    return Status();
}

// Numbers the parameters by walking m_pending in order, as InsertSql and UpdateSql do; a different
// order in any of the three would put values into the wrong columns.
Status SqliteRowWriter::Bind(SqliteConnection& connection, sqlite3_stmt* statement) const {
    int parameter = 0;
    for (const Pending& pending : m_pending) {
        if (!pending.set) continue;
        const int rc = BindValue(statement, ++parameter, pending);
        if (rc != SQLITE_OK) return connection.Error(__FILE__, __LINE__, rc);
    }
    return Status();
}

// Text and BLOB bytes are bound as SQLITE_STATIC: SQLite reads them from m_pending during the
// step, so they must not change before it.
int SqliteRowWriter::BindValue(sqlite3_stmt* statement, int parameter, const Pending& pending) {
    // Incremental BLOB I/O cannot change a value's size, so the full length is reserved as zeros
    // here and PullStreams overwrites them.
    if (pending.stream) return sqlite3_bind_zeroblob64(statement, parameter, pending.streamLength);
    switch (pending.kind) {
        case CellValue::kInteger:
            return sqlite3_bind_int64(statement, parameter, pending.integer);
        case CellValue::kReal:
            return sqlite3_bind_double(statement, parameter, pending.real);
        case CellValue::kText:
            return sqlite3_bind_text64(statement, parameter, pending.bytes.data(),
                                       pending.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
        case CellValue::kBlob:
            return sqlite3_bind_blob64(statement, parameter, pending.bytes.data(),
                                       pending.bytes.size(), SQLITE_STATIC);
        case CellValue::kNull:
            break;
    }
    return sqlite3_bind_null(statement, parameter);
}

// Fills the reserved BLOBs of the row just written. A failure halfway leaves them partly filled,
// which Write undoes through its savepoint.
Status SqliteRowWriter::PullStreams(SqliteConnection& connection, const SqliteRowSource& source,
                                    long long rowid) const {
    if (m_streamCount == 0) return Status();
    unsigned char chunk[kBlobChunkSize];
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const Pending& pending = m_pending[i];
        if (!pending.stream || pending.streamLength == 0) continue;
        sqlite3_blob* opened = nullptr;
        int rc =
            sqlite3_blob_open(connection.handle(), source.schema().c_str(), source.table().c_str(),
                              source.columns()[i].origin.c_str(), rowid, 1, &opened);
        BlobHandle blob(opened);
        if (rc != SQLITE_OK) return connection.Error(__FILE__, __LINE__, rc);
        // The zeroblob bound before holds the whole length, so every offset fits an int.
        unsigned long written = 0;
        // Advances by what the stream gave, which may be less than asked. With full reads, 40000
        // bytes come as 16384, 16384 and 7232; bytes beyond the stated length are not read.
        while (written < pending.streamLength) {
            const ULONG wanted = static_cast<ULONG>(
                std::min<unsigned long>(kBlobChunkSize, pending.streamLength - written));
            ULONG got = 0;
            const HRESULT hr = pending.stream->Read(chunk, wanted, &got);
            if (FAILED(hr) || got > wanted) {
                return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
            }
            // The stream ended early; the rest of the value would remain zeros, so the write fails
            // instead.
            if (got == 0) return TARN_DBA_ERROR(message::kStreamTooShort, nullptr);
            rc = sqlite3_blob_write(blob.get(), chunk, static_cast<int>(got),
                                    static_cast<int>(written));
            if (rc != SQLITE_OK) return connection.Error(__FILE__, __LINE__, rc);
            written += got;
        }
        // Closing can report an error of its own, so it is done explicitly; release() gives up the
        // handle first, so that it is not closed twice.
        rc = sqlite3_blob_close(blob.release());
        if (rc != SQLITE_OK) return connection.Error(__FILE__, __LINE__, rc);
    }
    return Status();
}

}  // namespace tarn::dbaccess
