/*
 * Runs a source as a rowset that is read forward, with inserts, updates and deletes of single rows
 * when it is opened updatable. Open takes a prepared statement from the connection's cache or
 * compiles one, binds the parameters and may fetch the first row early to learn column types; the
 * destructor gives the statement back. MoveNext steps the scan, and Value reads either straight
 * from the statement or from copies in m_cells and m_bytes. Those copies serve rows that the
 * cursor has written or read back, while the scan still stands on its own row; generation numbers
 * tell which of the two is current. SetValue, SetBlobStream and AddNew collect a row in m_writer,
 * and Update sends it to the table.
 */
#include "tarn/dbaccess/sqlite/SqliteCursor.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "tarn/dbaccess/BoundParameters.h"
#include "tarn/dbaccess/DeclaredType.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/sqlite/SqliteAffinity.h"
#include "tarn/dbaccess/sqlite/SqliteBlobStream.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"
#include "tarn/dbaccess/sqlite/SqliteErrors.h"

namespace tarn::dbaccess {

namespace {

// The storage class that typeof() names.
CellValue::Kind KindOfTypeName(const unsigned char* name) {
    const char* text = reinterpret_cast<const char*>(name);
    // A missing name counts as NULL, and any name not compared here, such as "blob", gives kBlob.
    if (!text || std::strcmp(text, "null") == 0) return CellValue::kNull;
    if (std::strcmp(text, "integer") == 0) return CellValue::kInteger;
    if (std::strcmp(text, "real") == 0) return CellValue::kReal;
    if (std::strcmp(text, "text") == 0) return CellValue::kText;
    return CellValue::kBlob;
}

// A view of the value that the statement holds. The statement's value object
// is read directly: the connection serves one thread at a time, and the
// sqlite3_value calls spare the per-call checks of the sqlite3_column ones.
// Inline: every column read of a row goes through it.
inline void ReadStatementValue(sqlite3_stmt* statement, int index, CellValue& value) {
    // Text and BLOB bytes stay in the statement's memory, so `value` holds only until the
    // statement is stepped, reset or finalized. Integers and reals are copied into `value` and
    // leave its bytes and size untouched.
    sqlite3_value* stored = sqlite3_column_value(statement, index);
    switch (sqlite3_value_type(stored)) {
        case SQLITE_INTEGER:
            value.kind = CellValue::kInteger;
            value.integer = sqlite3_value_int64(stored);
            return;
        case SQLITE_FLOAT:
            value.kind = CellValue::kReal;
            value.real = sqlite3_value_double(stored);
            return;
        case SQLITE_TEXT:
            value.kind = CellValue::kText;
            value.bytes = reinterpret_cast<const char*>(sqlite3_value_text(stored));
            break;
        case SQLITE_BLOB:
            value.kind = CellValue::kBlob;
            value.bytes = static_cast<const char*>(sqlite3_value_blob(stored));
            break;
        default:
            value.kind = CellValue::kNull;
            return;
    }
    // Asked for after the text or blob call, since fetching text can convert its encoding, and the
    // size must be that of the UTF-8 form.
    value.size = static_cast<std::size_t>(sqlite3_value_bytes(stored));
    if (!value.bytes) value.bytes = "";  // an empty BLOB
}

CellValue::Kind KindOfColumnType(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return CellValue::kInteger;
        case SQLITE_FLOAT:
            return CellValue::kReal;
        case SQLITE_TEXT:
            return CellValue::kText;
        case SQLITE_BLOB:
            return CellValue::kBlob;
    }
    return CellValue::kNull;
}

// The type of an expression without a declared type, from its first value.
TypeCode TypeOfKind(CellValue::Kind kind) {
    // A NULL tells nothing about the type, so it falls to character, as text does.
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

// A copy of the value: the command may bind anew while the rowset reads.
int BindValue(sqlite3_stmt* statement, int index, const BoundValue& value) {
    // A decimal is bound as the text it carries, so SQLite's affinity rules decide whether it
    // becomes a number; an unset parameter is bound as NULL. `index` counts from 1, as SQLite's
    // parameters do.
    switch (value.kind) {
        case BoundValue::kInteger:
            return sqlite3_bind_int64(statement, index, value.integer);
        case BoundValue::kReal:
            return sqlite3_bind_double(statement, index, value.real);
        case BoundValue::kText:
        case BoundValue::kDecimal:
            return sqlite3_bind_text64(statement, index, value.bytes.data(), value.bytes.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
        case BoundValue::kBlob:
            return sqlite3_bind_blob64(statement, index, value.bytes.data(), value.bytes.size(),
                                       SQLITE_TRANSIENT);
        case BoundValue::kNull:
        case BoundValue::kUnset:
            break;
    }
    return sqlite3_bind_null(statement, index);
}

// The serials of the descriptions of the process, the last one given.
std::atomic<unsigned long long> g_lastDescriptionSerial{0};

// Whether a column of `source` takes the type of each rowset's first value.
bool AnyTypedByValue(const SqliteRowSource& source) {
    for (const SqliteSourceColumn& column : source.columns()) {
        if (column.typedByValue) return true;
    }
    return false;
}

// Whether SQLite keeps a copy of the value's bytes while it is bound.
bool HoldsBytes(const BoundValue& value) {
    return value.kind == BoundValue::kText || value.kind == BoundValue::kDecimal ||
           value.kind == BoundValue::kBlob;
}

}  // namespace

// m_prepared has to be declared before m_source and m_statement: members are initialized in the
// order of their declaration, and both of these read it.
SqliteCursor::SqliteCursor(std::shared_ptr<SqliteConnection> connection, bool updatable,
                           unsigned long maxRows, std::unique_ptr<SqlitePreparedSource> prepared)
    : m_connection(std::move(connection)),
      m_prepared(std::move(prepared)),
      m_source(m_prepared->source),
      m_statement(m_prepared->statement),
      m_updatable(updatable),
      m_maxRows(maxRows) {
    // The lists leave the prepared source for the life of the cursor, and the destructor puts them
    // back. Types that TypeColumnsByValue sets in m_columns travel back too, which does no harm to
    // the next rowset, as its Open sets them anew.
    m_columns = std::move(m_prepared->columns);
    m_readsInPlace = std::move(m_prepared->readsInPlace);
    // No value of an earlier rowset's rows holds for this one's.
    m_cells = std::move(m_prepared->cells);
    m_cells.assign(m_columns.size(), StoredCell());
}

SqliteCursor::~SqliteCursor() {
    // The key is empty unless Open succeeded, so a cursor that failed halfway drops its prepared
    // source instead of handing it to later rowsets. The lists must be back in place before Give,
    // which takes m_prepared away.
    if (m_cacheKey.empty()) return;
    m_prepared->columns = std::move(m_columns);
    m_prepared->readsInPlace = std::move(m_readsInPlace);
    m_prepared->cells = std::move(m_cells);
    m_connection->sources().Give(m_cacheKey, std::move(m_prepared));
}

Status SqliteCursor::Open(std::shared_ptr<SqliteConnection> connection, const char* source,
                          bool updatable, unsigned long maxRows, const BoundParameters& parameters,
                          std::unique_ptr<Cursor>& cursor) {
    // A null source is refused by the preparing.
    std::string key;
    // The first letter keeps the two ways of preparing one text apart: "SELECT a FROM t" is kept
    // as "USELECT a FROM t" when updatable and as "RSELECT a FROM t" when not.
    if (source) key.append(1, updatable ? 'U' : 'R').append(source);
    std::unique_ptr<SqlitePreparedSource> prepared;
    TARN_DBA_RETURN_IF_ERROR(PrepareSource(*connection, source, updatable, key, prepared));
    std::unique_ptr<SqliteCursor> opened(
        new SqliteCursor(connection, updatable, maxRows, std::move(prepared)));
    // Binding comes before TypeColumnsByValue, which may already run the statement to its first
    // row and needs the parameter values for it.
    TARN_DBA_RETURN_IF_ERROR(opened->Bind(parameters));
    const std::size_t count = opened->m_source.columns().size();
    if (updatable) opened->m_writer.reset(new SqliteRowWriter(count));
    TARN_DBA_RETURN_IF_ERROR(opened->TypeColumnsByValue());
    opened->m_cacheKey = std::move(key);
    cursor = std::move(opened);
    return Status();
}

Status SqliteCursor::PrepareSource(SqliteConnection& connection, const char* source, bool updatable,
                                   const std::string& key,
                                   std::unique_ptr<SqlitePreparedSource>& prepared) {
    // The state is read before the compiling, so a schema change that slips in between leaves
    // `preparedIn` older than the statement, not newer.
    const SqliteSchemaState now = connection.SchemaState();
    if (source && connection.sources().Take(key, now, prepared)) return Status();
    prepared.reset(new SqlitePreparedSource());
    prepared->preparedIn = now;
    TARN_DBA_RETURN_IF_ERROR(
        prepared->source.Prepare(connection, source, updatable, prepared->statement));
    // Taken before the first step, these two are what CheckStillDescribed later compares with to
    // notice that SQLite compiled the statement again.
    prepared->compilations = SqlitePreparedSource::Compilations(prepared->statement.get());
    prepared->shape = SqlitePreparedSource::Shape(prepared->statement.get());
    LayOutColumns(*prepared);
    // A serial marks a description that is the same for every rowset of this source. With a column
    // typed by value the types can differ from one rowset to the next, so none is given. The
    // counter is atomic because cursors of different connections may be prepared at the same time;
    // the first serial is 1.
    if (!AnyTypedByValue(prepared->source)) prepared->serial = ++g_lastDescriptionSerial;
    return Status();
}

// A flag of 1 lets Value hand out a view of the scan's own value. A column whose `rowid` is an
// index into rowids(), so not negative, gets 0 and goes through StoreCell, which can put off
// reading it.
void SqliteCursor::LayOutColumns(SqlitePreparedSource& prepared) {
    const std::size_t count = prepared.source.columns().size();
    prepared.columns.reserve(count);
    prepared.readsInPlace.reserve(count);
    for (const SqliteSourceColumn& column : prepared.source.columns()) {
        prepared.columns.push_back(column.info);
        // BLOBs that the table keeps are looked at, not copied.
        prepared.readsInPlace.push_back(column.rowid >= 0 ? 0 : 1);
    }
}

Status SqliteCursor::CheckStillDescribed() {
    // The count alone settles the usual case; shapes are compared only after a new compilation.
    const int compilations = SqlitePreparedSource::Compilations(m_statement.get());
    if (compilations == m_prepared->compilations) return Status();
    // Compiled again for a schema that another connection changed since the
    // description: its rows must still be what the rowset shows.
    if (SqlitePreparedSource::Shape(m_statement.get()) != m_prepared->shape) {
        return TARN_DBA_ERROR(sqlite3_errstr(SQLITE_SCHEMA), ResultCodeName(SQLITE_SCHEMA));
    }
    // The new count stays with the prepared source, so later checks start from this compilation
    // and do not compare the shapes again for it.
    m_prepared->compilations = compilations;
    return Status();
}

Status SqliteCursor::Bind(const BoundParameters& parameters) {
    sqlite3_stmt* statement = m_statement.get();
    if (parameters.empty()) {
        // A statement from the cache can still hold the values of an earlier rowset. Without the
        // clearing, a source run with no parameters would use those instead of NULL. Despite its
        // name, holdsNumbers is set after binding parameters of whatever kind.
        if (m_prepared->holdsNumbers) sqlite3_clear_bindings(statement);
        m_prepared->holdsNumbers = false;
        return Status();
    }
    TARN_DBA_RETURN_IF_ERROR(
        parameters.CheckFills(static_cast<std::size_t>(sqlite3_bind_parameter_count(statement))));
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int rc = BindValue(statement, static_cast<int>(i + 1), parameters[i]);
        if (rc != SQLITE_OK) return m_connection->Error(__FILE__, __LINE__, rc);
        // Only ever turned on here: one text, decimal or BLOB among the parameters sets it, and a
        // later binding of plain integers leaves it set.
        m_prepared->holdsBytes = m_prepared->holdsBytes || HoldsBytes(parameters[i]);
    }
    m_prepared->holdsNumbers = true;
    return Status();
}

Cp932Converter& SqliteCursor::Text() { return m_connection->converter(); }

Status SqliteCursor::MoveNext() {
    // Values set without an Update are given up here and do not pass to the next row.
    if (m_writer) m_writer->Clear();
    m_rowHeldByWriter = false;
    m_addingNew = false;
    // TypeColumnsByValue has already stepped to this row and counted it in m_rowsRead; another
    // step would lose it.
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
        // A limit of 0 means none. With a limit of 2, the third call finds m_rowsRead at 2 and
        // finishes without stepping. Rows skipped below as already written are not counted,
        // because the loop goes on before the count is raised.
        if (m_finished || (m_maxRows > 0 && m_rowsRead >= m_maxRows)) {
            Finish();
            return Status();
        }
        TARN_DBA_RETURN_IF_ERROR(m_connection->CheckTransaction());
        const int rc = sqlite3_step(m_statement.get());
        if (!m_stepped && (rc == SQLITE_ROW || rc == SQLITE_DONE)) {
            // SQLite checks the schema at a statement's first step only.
            m_stepped = true;
            Status described = CheckStillDescribed();
            if (!described.ok()) {
                Finish();
                return described;
            }
        }
        if (rc == SQLITE_ROW) {
            if (skipsWritten && m_writtenRowids.Contains(sqlite3_column_int64(
                                    m_statement.get(), m_source.rowidIndex()))) {
                continue;
            }
            // Raising the generation makes every cell stale at once, with no need to touch them: a
            // cell is used only while its own number equals this one. The rowid is likewise read
            // only when CurrentRowid is asked for it.
            ++m_rowGeneration;
            m_bytes.clear();
            m_rowidKnown = false;
            ++m_rowsRead;
            m_position = Position::kOnRow;
            return Status();
        }
        if (rc == SQLITE_DONE) {
            Finish();
            return Status();
        }
        // The report is made before the reset in Finish: Error looks at the connection's message
        // and at whether it is still reading, and the reset can change both.
        Status error = m_connection->Error(__FILE__, __LINE__, rc);
        Finish();
        return error;
    }
}

void SqliteCursor::Finish() {
    // Resetting ends the statement's read transaction, so other sessions may write.
    sqlite3_reset(m_statement.get());
    // Without this flag a later Step would run the query again from its first row, as sqlite3_step
    // does with a statement that has been reset.
    m_finished = true;
    m_position = Position::kAfterLast;
}

void SqliteCursor::StoreRow(sqlite3_stmt* statement, bool rereading) {
    // Equal generations tell Value that the current row lives in the cells and not in the scan's
    // statement, which still stands on another row or on an older state of this one. For the same
    // reason the rowid is kept here: CurrentRowid would otherwise take that of the scan's row, and
    // the next Update or Delete would hit the wrong one.
    m_storedRowGeneration = ++m_rowGeneration;
    m_bytes.clear();
    m_rowid = m_source.hasRowid() ? sqlite3_column_int64(statement, m_source.rowidIndex()) : 0;
    m_rowidKnown = true;
    for (std::size_t i = 0; i < m_cells.size(); ++i) StoreCell(statement, i, rereading);
}

void SqliteCursor::StoreCell(sqlite3_stmt* statement, std::size_t column, bool rereading) {
    const SqliteSourceColumn& source = m_source.columns()[column];
    StoredCell& cell = m_cells[column];
    const int index = static_cast<int>(column);
    cell.generation = m_rowGeneration;
    // In these cases the result column carries the typeof() name and not the value. The kind is
    // then known at once, and anything but NULL is deferred: Value loads it through LoadDeferred,
    // except for a BLOB, which is left to OpenBlobStream.
    if (rereading ? source.rowid >= 0 : source.fetchedAsType) {
        cell.kind = KindOfTypeName(sqlite3_column_text(statement, index));
        cell.deferred = cell.kind != CellValue::kNull;
    } else if (source.rowid >= 0 && sqlite3_column_type(statement, index) == SQLITE_BLOB) {
        // Read again from the table when asked; no copy of a possibly huge value.
        cell.kind = CellValue::kBlob;
        cell.deferred = true;
    } else {
        StoreValue(statement, index, cell);
    }
}

void SqliteCursor::StoreValue(sqlite3_stmt* statement, int index, StoredCell& cell) {
    CellValue value;
    ReadStatementValue(statement, index, value);
    StoreValue(value, cell);
}

void SqliteCursor::StoreValue(const CellValue& value, StoredCell& cell) {
    cell.deferred = false;
    cell.kind = value.kind;
    cell.integer = value.integer;
    cell.real = value.real;
    // An offset and not a pointer, because m_bytes may move as it grows. With 5 bytes already
    // stored, the text "abc" gets offset 5 and size 3, and m_bytes ends at 8. The append runs for
    // every kind, so a value without bytes must come with a size of 0.
    cell.offset = m_bytes.size();
    cell.size = value.size;
    m_bytes.append(value.bytes, value.size);
}

// As StoreRow stores the row read again: declared BLOB columns by their
// storage class alone.
void SqliteCursor::StoreWrittenRow(long long rowid) {
    m_storedRowGeneration = ++m_rowGeneration;
    m_bytes.clear();
    m_rowid = rowid;
    m_rowidKnown = true;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        StoredCell& cell = m_cells[i];
        const CellValue value = m_writer->WrittenValue(i, rowid);
        cell.generation = m_rowGeneration;
        if (m_source.columns()[i].declaredBinary()) {
            cell.kind = value.kind;
            cell.deferred = value.kind != CellValue::kNull;
        } else {
            StoreValue(value, cell);
        }
    }
}

void SqliteCursor::HoldWrittenRow(long long rowid) {
    // Puts off copying the row into the cells, so writing row after row without reading them back
    // costs no copy. From here until StoreHeldRow runs, the generations already say that the row
    // is stored although no cell holds it; whatever reads m_cells must call StoreHeldRow first.
    m_storedRowGeneration = ++m_rowGeneration;
    m_rowid = rowid;
    m_rowidKnown = true;
    m_writer->HoldWrittenRow();
    m_rowHeldByWriter = true;
}

void SqliteCursor::StoreHeldRow() {
    // SetValue and SetBlobStream call this too, before they hand the writer anything new: the held
    // row exists only in the writer, and its values must be in the cells before others take their
    // place.
    if (!m_rowHeldByWriter) return;
    m_rowHeldByWriter = false;
    StoreWrittenRow(m_rowid);
}

Status SqliteCursor::TypeColumnsByValue() {
    if (!AnyTypedByValue(m_source)) return Status();
    // The first row decides; it stays loaded for the first MoveNext.
    TARN_DBA_RETURN_IF_ERROR(Step());
    // With no rows, Step has already set m_finished. The position still goes back to before the
    // first row, and the first MoveNext then moves to after the last.
    m_hasPeekedRow = m_position == Position::kOnRow;
    m_position = Position::kBeforeFirst;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_source.columns()[i].typedByValue) continue;
        const int index = static_cast<int>(i);
        // An integer 7 in the first row makes the column kTypeBigInt for the whole rowset, even if
        // later rows hold text. With no first row the type is that of a NULL, character.
        m_columns[i].type = TypeOfKind(
            m_hasPeekedRow ? KindOfColumnType(sqlite3_column_type(m_statement.get(), index))
                           : CellValue::kNull);
        m_columns[i].size = FixedSizeOf(m_columns[i].type);
        m_columns[i].scale = kNoScale;
    }
    return Status();
}

long long SqliteCursor::CurrentRowid() {
    // Valid only for a source with a rowid, which the callers check first.
    if (!m_rowidKnown) {
        m_rowid = sqlite3_column_int64(m_statement.get(), m_source.rowidIndex());
        m_rowidKnown = true;
    }
    return m_rowid;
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
    // While a row is being added there is no current row, wherever the scan stands.
    // CheckCurrentRow runs only on this path, to pick the message.
    if (m_position != Position::kOnRow || m_addingNew) return CheckCurrentRow();
    StoreHeldRow();
    // Differing generations mean that the current row is the scan's own, so its value can be
    // viewed without a copy.
    if (m_readsInPlace[column] && m_storedRowGeneration != m_rowGeneration) {
        ReadStatementValue(m_statement.get(), static_cast<int>(column), value);
        return Status();
    }
    StoredCell& cell = m_cells[column];
    // Reached only for a row of the scan: storing a written or reread row gives all its cells the
    // current generation.
    if (cell.generation != m_rowGeneration) StoreCell(m_statement.get(), column, false);
    if (cell.deferred && cell.kind != CellValue::kBlob) {
        TARN_DBA_RETURN_IF_ERROR(LoadDeferred(column));
    }
    value.kind = cell.kind;
    value.integer = cell.integer;
    value.real = cell.real;
    // A deferred BLOB is reported by its kind alone, with null bytes and size 0; its content comes
    // through OpenBlobStream. Other bytes point into m_bytes, and the next call of Value may
    // append to it and move them, so a caller has to use or copy them before that.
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

long long SqliteCursor::RowidOf(const SqliteSourceColumn& column) {
    // A single table's rowid is also that of a row the rowset wrote.
    if (m_source.hasRowid()) return CurrentRowid();
    // In a source over several tables each has a rowid column of its own in the scan's row. Such a
    // source accepts no writes, so the statement still stands on the current row.
    const SqliteRowidColumn& rowid = m_source.rowids()[static_cast<std::size_t>(column.rowid)];
    return sqlite3_column_int64(m_statement.get(), rowid.index);
}

Status SqliteCursor::LoadDeferred(unsigned long column) {
    const SqliteSourceColumn& source = m_source.columns()[column];
    const SqliteRowidColumn& rowid = m_source.rowids()[static_cast<std::size_t>(source.rowid)];
    StatementHandle statement;
    TARN_DBA_RETURN_IF_ERROR(PrepareWithRowid("SELECT " + QuoteIdentifier(source.origin) +
                                                  " FROM " + rowid.QualifiedTable() + " WHERE " +
                                                  rowid.name + " = ?1",
                                              RowidOf(source), statement));
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    if (rc != SQLITE_ROW) return m_connection->Error(__FILE__, __LINE__, rc);
    // Storing the value clears `deferred`, so asking again for the same column of this row does
    // not query the table a second time.
    StoreValue(statement.get(), 0, m_cells[column]);
    return Status();
}

Status SqliteCursor::OpenBlobStream(unsigned long column, ISequentialStream** stream, bool& isNull,
                                    unsigned long& length) {
    TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    StoreHeldRow();
    const StoredCell& cell = m_cells[column];
    if (cell.generation != m_rowGeneration) StoreCell(m_statement.get(), column, false);
    if (cell.kind == CellValue::kNull) {
        *stream = nullptr;
        isNull = true;
        length = 0;
        return Status();
    }
    // A BLOB whose bytes are already in the cells skips this and is copied into a stream of its
    // own below.
    if (cell.kind == CellValue::kBlob && cell.deferred) {
        TARN_DBA_RETURN_IF_ERROR(m_connection->CheckTransaction());
        const SqliteSourceColumn& source = m_source.columns()[column];
        const SqliteRowidColumn& rowid = m_source.rowids()[static_cast<std::size_t>(source.rowid)];
        sqlite3_blob* opened = nullptr;
        const int rc =
            sqlite3_blob_open(m_connection->handle(), rowid.schema.c_str(), rowid.table.c_str(),
                              source.origin.c_str(), RowidOf(source), 0, &opened);
        BlobHandle blob(opened);
        if (rc == SQLITE_OK) {
            length = static_cast<unsigned long>(sqlite3_blob_bytes(blob.get()));
            *stream = SqliteBlobStream::OverBlob(m_connection, std::move(blob));
            isNull = false;
            return Status();
        }
        // A row stored before ALTER TABLE ... ADD COLUMN holds only the
        // column's default, which no blob handle opens: the value is read
        // whole (a default is a constant of the schema). A row gone since the
        // fetch fails with the handle's report.
        Status refused = m_connection->Error(__FILE__, __LINE__, rc);
        // LoadDeferred leaves the BLOB's bytes in the cell, so Value below returns them and not
        // null. The handle's report was made before it ran, as its statements would replace the
        // connection's last error. Any code other than plain SQLITE_ERROR, such as a busy
        // database, is returned without this second try.
        if (rc != SQLITE_ERROR || !LoadDeferred(column).ok()) return refused;
    }
    CellValue value;
    TARN_DBA_RETURN_IF_ERROR(Value(column, value));
    std::string bytes;
    if (value.kind == CellValue::kBlob) {
        bytes.assign(value.bytes, value.size);
    } else if (value.kind != CellValue::kText) {
        // Integers and reals have no byte form to stream.
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    } else if (!Text().ToCp932(value.bytes, value.size, bytes)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    // Counted after the conversion: one hiragana letter takes three bytes in UTF-8 and two in
    // CP932, so its length is 2.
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
    // `origin` names the table's column behind the result column; without one there is nothing to
    // write to, and SQLite computes generated columns itself.
    if (source.origin.empty() || source.generated) {
        return TARN_DBA_ERROR(message::kColumnNotUpdatable, nullptr);
    }
    return Status();
}

Status SqliteCursor::SetValue(unsigned long column, const CellValue& value) {
    TARN_DBA_RETURN_IF_ERROR(CheckWritable(column));
    char text[kRealTextSize];
    CellValue bound;
    // A value that the column would change is refused before the writer or the held row is
    // touched. `bound` may point into `text`, which ends with this call, so that pointer must not
    // be kept.
    if (!ValueToBind(m_source.columns()[column].affinity, value, text, bound)) {
        return TARN_DBA_ERROR(message::kNotConvertible, nullptr);
    }
    StoreHeldRow();
    m_writer->Set(column, bound);
    return Status();
}

Status SqliteCursor::SetBlobStream(unsigned long column, ISequentialStream* stream,
                                   unsigned long length) {
    TARN_DBA_RETURN_IF_ERROR(CheckWritable(column));
    StoreHeldRow();
    m_writer->SetStream(column, stream, length);
    return Status();
}

Status SqliteCursor::AddNew() {
    if (!m_updatable || !m_source.hasRowid())
        return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    // The row held by the writer is current no more: nothing reads it while
    // a new row is added, and the new row's Update or a MoveNext moves on.
    m_writer->Clear();
    m_rowHeldByWriter = false;
    // The position stays as it was; this flag alone makes reads and Delete fail and turns the next
    // Update into an insert.
    m_addingNew = true;
    return Status();
}

Status SqliteCursor::Update() {
    if (!m_updatable || !m_source.hasRowid())
        return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    long long rowid = 0;
    if (m_addingNew) {
        // On failure m_addingNew stays set, so the cursor is still adding the row.
        TARN_DBA_RETURN_IF_ERROR(m_writer->Insert(*m_connection, m_source, rowid));
        m_addingNew = false;
    } else {
        TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
        if (!m_writer->HasValues()) return Status();
        rowid = CurrentRowid();
        TARN_DBA_RETURN_IF_ERROR(m_writer->Update(*m_connection, m_source, rowid));
    }
    // The scan may meet the written row again (a new one, or one whose rowid
    // changed); it has been current already.
    m_writtenRowids.Insert(rowid);
    if (m_writer->KnowsWrittenRow(m_source, rowid)) {
        HoldWrittenRow(rowid);
        // An insert can come before the first row or after the last; the written row becomes the
        // current one all the same, and the next MoveNext carries on with the scan.
        m_position = Position::kOnRow;
        return Status();
    }
    // The row is read back when the writer cannot tell what the table now holds. An error from
    // that reading comes after the write and does not itself undo it.
    m_writer->Clear();
    m_rowHeldByWriter = false;
    return RereadRow(rowid);
}

Status SqliteCursor::KeepWithRowid(StatementHandle& kept, std::string (SqliteCursor::*sql)() const,
                                   long long rowid) {
    // Both statements are dropped together, so `kept` has to be one of these two; any other would
    // outlive a schema change. The SQL text is built only when a statement must be prepared, which
    // is why a method is passed and not a string.
    if (m_keptGeneration != m_connection->schemaGeneration()) {
        m_rereading.reset();
        m_deleting.reset();
        m_keptGeneration = m_connection->schemaGeneration();
    }
    if (!kept) return PrepareWithRowid((this->*sql)(), rowid, kept);
    // PrepareSingle makes this check for a new statement; a kept one bypasses it and would
    // otherwise run in autocommit after a lost transaction.
    TARN_DBA_RETURN_IF_ERROR(m_connection->CheckTransaction());
    // SQLite refuses to bind a statement that is still running, so each use must end with a reset
    // before the next one gets here.
    const int rc = sqlite3_bind_int64(kept.get(), 1, rowid);
    return rc == SQLITE_OK ? Status() : m_connection->Error(__FILE__, __LINE__, rc);
}

std::string SqliteCursor::RereadSql() const {
    return "SELECT " + m_source.RowSelectList() + " FROM " + m_source.QualifiedTable() + " WHERE " +
           m_source.rowidName() + " = ?1";
}

std::string SqliteCursor::DeleteSql() const {
    return "DELETE FROM " + m_source.QualifiedTable() + " WHERE " + m_source.rowidName() + " = ?1";
}

Status SqliteCursor::RereadRow(long long rowid) {
    TARN_DBA_RETURN_IF_ERROR(KeepWithRowid(m_rereading, &SqliteCursor::RereadSql, rowid));
    sqlite3_stmt* const statement = m_rereading.get();
    const StatementUse use(statement);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        StoreRow(statement, true);
        m_position = Position::kOnRow;
        return Status();
    }
    // A trigger, for example, may have removed the row just written. Reads and writes then fail
    // with kRowDeleted until the cursor moves or a row is added.
    m_position = Position::kDeleted;
    if (rc == SQLITE_DONE) return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    return m_connection->Error(__FILE__, __LINE__, rc);
}

Status SqliteCursor::Delete() {
    if (!m_updatable || !m_source.hasRowid())
        return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    TARN_DBA_RETURN_IF_ERROR(CheckCurrentRow());
    TARN_DBA_RETURN_IF_ERROR(KeepWithRowid(m_deleting, &SqliteCursor::DeleteSql, CurrentRowid()));
    sqlite3_stmt* const statement = m_deleting.get();
    const StatementUse use(statement);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) return m_connection->Error(__FILE__, __LINE__, rc);
    // The count is that of the last completed write on the connection, so it is read before
    // anything else runs. Zero means that the row was already gone; the position is then left
    // unchanged.
    if (sqlite3_changes(m_connection->handle()) == 0) {
        return TARN_DBA_ERROR(message::kRowNotFound, nullptr);
    }
    m_writer->Clear();
    m_rowHeldByWriter = false;
    m_position = Position::kDeleted;
    return Status();
}

}  // namespace tarn::dbaccess
