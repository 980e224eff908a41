#include "tarn/dbaccess/sqlite/SqliteConnection.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/sqlite/SqliteCursor.h"
#include "tarn/dbaccess/sqlite/SqliteErrors.h"

namespace tarn::dbaccess {

namespace {

using Clock = std::chrono::steady_clock;

// How long a statement waits for another connection's lock.
constexpr auto kBusyTimeout = std::chrono::seconds(10);
// Virtual machine steps between two looks at the clock while a time limit runs.
constexpr int kProgressSteps = 1000;
// Beyond this a time limit is as good as none (and the clock cannot overflow).
constexpr unsigned long kLongestTimeoutSeconds = 1000000000UL;

// A waiting connection looks for the lock about every millisecond: behind
// back-to-back short transactions of other connections the lock is free only
// for moments, which SQLite's own backoff (up to 100 ms between looks) hardly
// ever meets. The first looks come sooner, as most locks are held briefly.
constexpr auto kFirstBusyDelay = std::chrono::microseconds(100);
constexpr auto kLongestBusyDelay = std::chrono::microseconds(1000);

// The delay before the next look: doubling from the first to the longest,
// each drawn between half and one and a half times that, so that waiting
// connections do not look in step.
Clock::duration BusyDelay(int attempt, std::minstd_rand& random) {
    const auto base = std::min<std::chrono::microseconds>(
        kFirstBusyDelay * (1L << std::min(attempt, 4)), kLongestBusyDelay);
    std::uniform_int_distribution<long> spread(base.count() / 2, base.count() * 3 / 2);
    return std::chrono::microseconds(spread(random));
}

int SqlLength(const std::string& sql) {
    // With its terminator, as SQLite prefers; too long a text fails in SQLite.
    return sql.size() < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(sql.size() + 1) : -1;
}

}  // namespace

Status SqliteConnection::Open(const std::string& filename,
                              std::shared_ptr<SqliteConnection>& connection) {
    std::shared_ptr<SqliteConnection> opened(new SqliteConnection());
    if (!opened->m_converter.Open()) return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(filename.c_str(), &opened->m_db, flags, nullptr);
    if (rc != SQLITE_OK) return opened->Error(__FILE__, __LINE__, rc);
    sqlite3_busy_handler(opened->m_db, &SqliteConnection::OnBusy, opened.get());
    // Connections of one process, and of processes started together, draw apart.
    opened->m_busyRandom = std::minstd_rand(static_cast<std::minstd_rand::result_type>(
        Clock::now().time_since_epoch().count() ^ reinterpret_cast<std::uintptr_t>(opened.get())));
    connection = std::move(opened);
    return Status();
}

SqliteConnection::~SqliteConnection() {
    m_sources.Clear();
    sqlite3_close_v2(m_db);
}

SqliteSchemaState SqliteConnection::SchemaState() const {
    SqliteSchemaState state;
    state.generation = m_schemaGeneration;
    // Each schema's pager counts the changes of its file that it has seen.
    for (int i = 0; const char* schema = sqlite3_db_name(m_db, i); ++i) {
        unsigned int version = 0;
        if (sqlite3_file_control(m_db, schema, SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK) {
            state.dataVersion += version;
        }
    }
    return state;
}

Status SqliteConnection::Error(const char* sourcePath, long line, int resultCode) {
    NoteFailure(resultCode);
    if (IsReadBlockingWrite(resultCode)) {
        return Status::Error(sourcePath, line, message::kReadBlocksWrite,
                             ResultCodeName(resultCode));
    }
    return SqliteError(sourcePath, line, m_db, resultCode, m_converter);
}

// A connection that reads cannot take the write lock while another holds it,
// nor, in WAL mode, once another has written since its read began. SQLite
// then fails at once, without waiting: waiting could deadlock. Only a busy
// failure that leaves this connection reading is that case; after a wait
// that ran out the connection holds nothing.
bool SqliteConnection::IsReadBlockingWrite(int resultCode) const {
    return (resultCode & 0xFF) == SQLITE_BUSY &&
           sqlite3_txn_state(m_db, nullptr) == SQLITE_TXN_READ;
}

// On a full disk, an I/O error, lack of memory, an interrupted write or an ON
// CONFLICT ROLLBACK constraint SQLite may roll back the whole transaction
// rather than the statement, and then goes on in autocommit; only its
// autocommit flag tells which it did.
void SqliteConnection::NoteFailure(int resultCode) {
    if (!m_inTransaction || sqlite3_get_autocommit(m_db) == 0) return;
    m_inTransaction = false;
    m_transactionLost = true;
    m_transactionLostBy = resultCode;
}

Status SqliteConnection::TransactionLostError() const {
    return TARN_DBA_ERROR(message::kTransactionRolledBack, ResultCodeName(m_transactionLostBy));
}

Status SqliteConnection::RunTransactionControl(const char* sql) {
    ++m_schemaGeneration;
    Status status = Run(sql);
    FollowTransaction();
    return status;
}

Status SqliteConnection::StartTransaction() {
    // Taking the write lock at the start spares a transaction the deadlock
    // that upgrading a read lock can meet; a read-only database cannot give it.
    return RunTransactionControl(sqlite3_db_readonly(m_db, "main") == 1 ? "BEGIN"
                                                                        : "BEGIN IMMEDIATE");
}

Status SqliteConnection::Commit() { return RunTransactionControl("COMMIT"); }

Status SqliteConnection::Rollback() {
    if (m_transactionLost) {
        // SQLite rolled back already; its own ROLLBACK would find no transaction.
        m_transactionLost = false;
        ++m_schemaGeneration;
        return Status();
    }
    return RunTransactionControl("ROLLBACK");
}

Status SqliteConnection::Execute(const char* sql, unsigned long timeoutSeconds) {
    if (!sql) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    ++m_schemaGeneration;
    std::string utf8;
    if (!m_converter.ToUtf8(sql, std::strlen(sql), utf8)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    StatementHandle statement;
    TARN_DBA_RETURN_IF_ERROR(PrepareSingle(utf8, statement));
    if (!statement) return Status();  // nothing but comments

    m_timedOut = false;
    m_hasDeadline = timeoutSeconds > 0;
    if (m_hasDeadline) {
        m_deadline =
            Clock::now() + std::chrono::seconds(std::min(timeoutSeconds, kLongestTimeoutSeconds));
        sqlite3_progress_handler(m_db, kProgressSteps, &SqliteConnection::OnProgress, this);
    }
    Status status = Step(statement.get());
    if (m_hasDeadline) sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    m_hasDeadline = false;
    FollowTransaction();
    return status;
}

Status SqliteConnection::OpenCursor(const char* source, bool updatable, unsigned long maxRows,
                                    const BoundParameters& parameters,
                                    std::unique_ptr<Cursor>& cursor) {
    return SqliteCursor::Open(shared_from_this(), source, updatable, maxRows, parameters, cursor);
}

Status SqliteConnection::PrepareSingle(const std::string& sql, StatementHandle& statement) {
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    sqlite3_stmt* prepared = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), SqlLength(sql), &prepared, &tail);
    if (rc != SQLITE_OK) return PrepareError(sql, rc);
    statement.reset(prepared);
    if (tail && *tail) {
        // Whatever follows must compile to nothing: only comments and semicolons.
        sqlite3_stmt* extra = nullptr;
        rc = sqlite3_prepare_v2(m_db, tail, -1, &extra, nullptr);
        sqlite3_finalize(extra);
        if (rc != SQLITE_OK || extra) {
            statement.reset();
            return TARN_DBA_ERROR(message::kMultipleStatements, nullptr);
        }
    }
    return Status();
}

Status SqliteConnection::PrepareError(const std::string& sql, int resultCode) {
    // Too long a statement exceeds a limit of its own, not that of a value.
    const int statementLimit = sqlite3_limit(m_db, SQLITE_LIMIT_SQL_LENGTH, -1);
    if ((resultCode & 0xFF) == SQLITE_TOOBIG &&
        sql.size() > static_cast<std::size_t>(statementLimit)) {
        return ValueTooLargeError(__FILE__, __LINE__, statementLimit);
    }
    return Error(__FILE__, __LINE__, resultCode);
}

Status SqliteConnection::Run(const char* sql) {
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &prepared, nullptr);
    if (rc != SQLITE_OK) return Error(__FILE__, __LINE__, rc);
    StatementHandle statement(prepared);
    return Step(statement.get());
}

Status SqliteConnection::Step(sqlite3_stmt* statement) {
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc == SQLITE_DONE) return Status();
    if (m_timedOut && (rc & 0xFF) == SQLITE_INTERRUPT) {
        NoteFailure(rc);
        return TARN_DBA_ERROR(message::kTimedOut, ResultCodeName(rc));
    }
    return Error(__FILE__, __LINE__, rc);
}

int SqliteConnection::OnBusy(void* self, int attempt) {
    auto* connection = static_cast<SqliteConnection*>(self);
    const Clock::time_point now = Clock::now();
    if (attempt == 0) connection->m_busySince = now;
    Clock::time_point giveUp = connection->m_busySince + kBusyTimeout;
    if (connection->m_hasDeadline && connection->m_deadline < giveUp) {
        giveUp = connection->m_deadline;
    }
    if (now >= giveUp) return 0;
    const Clock::duration delay = BusyDelay(attempt, connection->m_busyRandom);
    std::this_thread::sleep_for(std::min<Clock::duration>(delay, giveUp - now));
    return 1;
}

int SqliteConnection::OnProgress(void* self) {
    auto* connection = static_cast<SqliteConnection*>(self);
    if (Clock::now() < connection->m_deadline) return 0;
    connection->m_timedOut = true;
    return 1;
}

}  // namespace tarn::dbaccess
