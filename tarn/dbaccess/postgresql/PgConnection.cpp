#include "tarn/dbaccess/postgresql/PgConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/postgresql/PgCursor.h"
#include "tarn/dbaccess/postgresql/PgErrors.h"

namespace tarn::dbaccess {

namespace {

// statement_timeout is an int of milliseconds.
constexpr unsigned long kLongestTimeoutSeconds = 2147483UL;

// Statements that begin, end or mark a transaction run outside the library's
// savepoints: releasing one of those would release a savepoint of the
// caller's made after it, and the caller's RELEASE or ROLLBACK TO would
// remove the library's.
template <std::size_t N>
bool BeginsWithOneOf(const std::string& sql, const char* const (&keywords)[N]) {
    const std::size_t start = SkipSpaceAndComments(sql, 0);
    for (const char* keyword : keywords) {
        if (IsKeywordAt(sql, start, keyword)) return true;
    }
    return false;
}

bool IsTransactionControl(const std::string& sql) {
    static const char* const kKeywords[] = {"BEGIN",    "START", "COMMIT",    "END",
                                            "ROLLBACK", "ABORT", "SAVEPOINT", "RELEASE"};
    return BeginsWithOneOf(sql, kKeywords);
}

// The caller's statements that may end the transaction or deallocate
// prepared statements: the library's own are deallocated before them.
bool EndsStatements(const std::string& sql) {
    static const char* const kKeywords[] = {"PREPARE", "DEALLOCATE", "DISCARD"};
    return IsTransactionControl(sql) || BeginsWithOneOf(sql, kKeywords);
}

// What commits when the server answers it, in transaction state `state`:
// the caller's COMMIT or END of an open transaction, a COMMIT PREPARED, or
// any statement outside a transaction (a function it calls may write).
bool CommitsOnAnswer(const std::string& sql, PGTransactionStatusType state) {
    const std::size_t start = SkipSpaceAndComments(sql, 0);
    if (IsKeywordAt(sql, start, "COMMIT")) {
        return state == PQTRANS_INTRANS ||
               IsKeywordAt(sql, SkipSpaceAndComments(sql, start + 6), "PREPARED");
    }
    if (IsKeywordAt(sql, start, "END")) return state == PQTRANS_INTRANS;
    return state == PQTRANS_IDLE && !IsTransactionControl(sql);
}

// An error the server sent for the statement, the session going on: the
// statement failed, whatever came after.
bool IsStatementFailure(const PGresult* result) {
    const char* severity =
        result ? PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    return severity && std::strcmp(severity, "ERROR") == 0;
}

bool Succeeded(const PGresult* result) {
    switch (result ? PQresultStatus(result) : PGRES_FATAL_ERROR) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK:
        case PGRES_EMPTY_QUERY:
        case PGRES_SINGLE_TUPLE:
            return true;
        default:
            return false;
    }
}

void IgnoreNotice(void* /*arg*/, const char* /*message*/) {}

// 64 random bits: cursors of other connections through one pooler, and of
// this one's before a reconnect, never share a name.
std::string RandomCursorPrefix() {
    std::random_device random;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "tarn_%08x%08x_", random(), random());
    return prefix;
}

}  // namespace

Status PgConnection::Open(const PgConnectParameters& parameters,
                          std::shared_ptr<PgConnection>& connection) {
    std::shared_ptr<PgConnection> opened(new PgConnection());
    if (!opened->m_converter.Open()) return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    // Later keywords override what the expanded data source says.
    const char* keywords[5];
    const char* values[5];
    int count = 0;
    keywords[count] = "dbname";
    values[count++] = parameters.dataSource.c_str();
    if (!parameters.user.empty()) {
        keywords[count] = "user";
        values[count++] = parameters.user.c_str();
    }
    if (!parameters.password.empty()) {
        keywords[count] = "password";
        values[count++] = parameters.password.c_str();
    }
    keywords[count] = "client_encoding";
    values[count++] = "UTF8";
    keywords[count] = nullptr;
    values[count] = nullptr;
    opened->m_conn.reset(PQconnectdbParams(keywords, values, 1));
    PGconn* conn = opened->m_conn.get();
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        return TARN_DBA_ERROR(PgConnectionMessage(conn, opened->m_converter),
                              sqlstate::kUnableToConnect);
    }
    // The server's warnings ("there is no transaction in progress") are no
    // failures; libpq would print them on stderr.
    PQsetNoticeProcessor(conn, &IgnoreNotice, nullptr);
    const char* encoding = PQparameterStatus(conn, "client_encoding");
    if (!encoding || std::strcmp(encoding, "UTF8") != 0) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, sqlstate::kUnableToConnect);
    }
    TARN_DBA_RETURN_IF_ERROR(opened->SetSessionDefaults());
    opened->m_cursorPrefix = RandomCursorPrefix();
    connection = std::move(opened);
    return Status();
}

PgConnection::~PgConnection() = default;

// The text forms that the cursor reads: date-times in ISO form and in UTC
// (timestamptz then ends in "+00"), doubles in the digits that read back exactly.
Status PgConnection::SetSessionDefaults() {
    return Run(
        "SELECT set_config('TimeZone', 'UTC', false), set_config('DateStyle', 'ISO, YMD', false), "
        "set_config('extra_float_digits', '3', false)");
}

Status PgConnection::ResultStatus(const PGresult* result, long line) {
    if (Succeeded(result)) return Status();
    PGconn* conn = m_conn.get();
    if (!m_connectionLost && PQstatus(conn) == CONNECTION_BAD) {
        // What libpq says now tells why ("terminating connection due to
        // idle-in-transaction timeout"); later it would say only that there
        // is no connection.
        m_connectionLost = true;
        m_lostAfterFailure = IsStatementFailure(result);
        // The server's last words (a FATAL), and what libpq saw after them:
        // in a pipeline those come apart, the FATAL in the result of the
        // query it ended.
        m_connectionLostBy = PgConnectionMessage(conn, m_converter, result);
        const std::string seen = PgConnectionMessage(conn, m_converter);
        if (!m_lostAfterFailure && m_connectionLostBy.find(seen) == std::string::npos) {
            m_connectionLostBy += "\n" + seen;
        }
    }
    if (m_connectionLost) return ConnectionLostError();
    return PgError(__FILE__, line, conn, result, m_converter);
}

Status PgConnection::TransactionLostError() const {
    return TARN_DBA_ERROR(message::kTransactionRolledBack, m_transactionLostBy.c_str());
}

Status PgConnection::ConnectionLostError() const {
    return TARN_DBA_ERROR(m_connectionLostBy, sqlstate::kConnectionFailure);
}

void PgConnection::FollowTransaction(bool committed) {
    const bool was = m_inTransaction;
    m_inTransaction = !m_inReadTransaction && PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE;
    if (!was && m_inTransaction) m_rolledBack = std::make_shared<bool>(false);
    if (was && !m_inTransaction) NoteTransactionEnd(committed);
}

void PgConnection::NoteTransactionEnd(bool committed) {
    m_closing.clear();
    if (m_rolledBack && !committed) *m_rolledBack = true;
    m_rolledBack.reset();
    m_queued = PgQueuedRows();
}

// A failure the savepoint could not undo ended the caller's transaction (a
// lost connection, a failed rollback to the savepoint): an aborted one is
// rolled back, so that nothing later runs in it.
void PgConnection::NoteFailure(const char* code) {
    const PGTransactionStatusType state = PQtransactionStatus(m_conn.get());
    if (m_inReadTransaction) {
        // The readers' cursors are gone with it; the caller has no transaction
        // to lose.
        if (state == PQTRANS_INTRANS) return;
        if (state == PQTRANS_INERROR) RunBare("ROLLBACK");
        EndReadTransaction();
        AbandonReaders();
        return;
    }
    if (!m_inTransaction) return;
    if (state == PQTRANS_INTRANS) return;
    LoseTransaction(code);
}

void PgConnection::LoseTransaction(const char* code) {
    const PGTransactionStatusType state = PQtransactionStatus(m_conn.get());
    if (state == PQTRANS_INERROR || state == PQTRANS_INTRANS) EndTransactionWith("ROLLBACK");
    m_inTransaction = false;
    NoteTransactionEnd(false);
    m_transactionLost = true;
    m_transactionLostBy = code ? code : sqlstate::kInternalError;
}

Status PgConnection::RunBare(const char* sql) {
    if (m_connectionLost) return ConnectionLostError();
    PgResultHandle result(
        PQexecParams(m_conn.get(), sql, 0, nullptr, nullptr, nullptr, nullptr, 0));
    return ResultStatus(result.get(), __LINE__);
}

bool PgConnection::NeedsSavepoint(const PgServerReader* reader) const {
    if (m_atomic || PQtransactionStatus(m_conn.get()) != PQTRANS_INTRANS) return false;
    // A failure rolls the read transaction back, and its only reader with it.
    return !reader || !m_inReadTransaction || m_readers.size() != 1 || m_readers.front() != reader;
}

Status PgConnection::SendGuarded(const Send& send, PgPipeline::Results& answers, bool& guarded,
                                 const PgServerReader* reader) {
    static const PgParameters kNoParameters;
    guarded = NeedsSavepoint(reader);
    const std::vector<std::string> closing = TakeClosing();
    PgPipeline pipeline(m_conn.get());
    if (guarded) SendStatement(pipeline, kSavepoint, kNoParameters);
    for (const std::string& close : closing) pipeline.Send(close);
    const std::size_t first = pipeline.size();
    send(pipeline);
    const std::size_t end = pipeline.size();
    if (guarded) SendStatement(pipeline, kRelease, kNoParameters);
    PgPipeline::Results results = pipeline.Finish();
    KeepPrepared(results);
    Status status;
    for (const PgResultHandle& result : results) {
        status = ResultStatus(result.get(), __LINE__);
        if (!status.ok()) break;
    }
    if (status.ok() && pipeline.SyncFailed()) {
        status = ResultStatus(pipeline.SyncResult(), __LINE__);
    }
    answers.clear();
    for (std::size_t i = first; i < end; ++i) answers.push_back(std::move(results[i]));
    return status;
}

Status PgConnection::Settle(bool guarded, Status status) {
    if (status.ok()) return status;
    if (guarded && PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE && !m_connectionLost) {
        PgPipeline undo(m_conn.get());
        undo.Send("ROLLBACK TO tarn_statement");
        undo.Send(kRelease);
        undo.Finish();
    }
    if (!m_atomic) NoteFailure(status.code());
    return status;
}

// A lost connection refuses every query, each with a null result.
Status PgConnection::Guarded(const Send& send, PgPipeline::Results& answers,
                             const PgServerReader* reader) {
    bool guarded = false;
    Status status = SendGuarded(send, answers, guarded, reader);
    return Settle(guarded, std::move(status));
}

Status PgConnection::RunAll(const Send& send, PgPipeline::Results& answers) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    return Guarded(send, answers);
}

Status PgConnection::GuardedCall(const Call& call, PgResultHandle& result) {
    if (m_connectionLost) return ConnectionLostError();
    PGconn* conn = m_conn.get();
    const bool guarded = NeedsSavepoint();
    Status status = guarded ? RunBare(kSavepoint) : Status();
    if (status.ok()) {
        result.reset(call());
        status = ResultStatus(result.get(), __LINE__);
        // A statement may have ended the transaction (PREPARE TRANSACTION);
        // then the savepoint is gone with it.
        if (status.ok() && guarded && PQtransactionStatus(conn) != PQTRANS_IDLE) {
            status = RunBare(kRelease);
        }
    }
    return Settle(guarded, std::move(status));
}

Status PgConnection::ExecuteGuarded(const std::string& sql, PgResultHandle& result) {
    static const char* const kMayEndTheTransaction[] = {"PREPARE"};
    if (BeginsWithOneOf(sql, kMayEndTheTransaction)) {
        return GuardedCall([this, &sql] { return ExecuteDiscardingRows(sql); }, result);
    }
    if (m_connectionLost) return ConnectionLostError();
    const bool guarded = NeedsSavepoint();
    result.reset(ExecuteDiscardingRows(sql, guarded));
    return Settle(guarded, ResultStatus(result.get(), __LINE__));
}

Status PgConnection::Run(const std::string& sql, const PgParameters& parameters,
                         PgResultHandle& result, ResultFormat format) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    PgPipeline::Results answers;
    Status status = Guarded(
        [&sql, &parameters, format](PgPipeline& pipeline) {
            pipeline.Send(sql, parameters, static_cast<int>(format));
        },
        answers);
    result = std::move(answers.back());
    return status;
}

Status PgConnection::Run(const std::string& sql) {
    PgResultHandle result;
    return Run(sql, PgParameters(), result);
}

std::string PgConnection::NewStatementName() {
    return "tarn_prepared_" + std::to_string(++m_statementCount);
}

Status PgConnection::RunPrepared(const std::string& sql, const PgParameters& parameters,
                                 PgResultHandle& result) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    PgPipeline::Results answers;
    const Send send = [this, &sql, &parameters](PgPipeline& pipeline) {
        SendStatement(pipeline, sql, parameters);
    };
    const auto run = [this, &send, &answers] { return Guarded(send, answers); };
    // Outside a transaction the write commits on its own.
    Status status = PQtransactionStatus(m_conn.get()) == PQTRANS_IDLE ? Committing(run) : run();
    // A change of the table in the transaction fails a statement prepared
    // before it whose result it changes ("cached plan must not change result
    // type"); prepared anew, it runs.
    if (m_inTransaction && !status.ok() && status.code() &&
        std::strcmp(status.code(), sqlstate::kFeatureNotSupported) == 0) {
        status = Guarded(send, answers);
    }
    result = std::move(answers.back());
    return status;
}

void PgConnection::SendStatement(PgPipeline& pipeline, const std::string& sql,
                                 const PgParameters& parameters) {
    if (!m_inTransaction) return pipeline.Send(sql, parameters);
    // The types are part of the statement: a binary value and a text one
    // would each be taken as the type that the first prepare gave the place.
    // The key is built in a buffer of its own, kept for the next row.
    std::string& key = m_statementKey;
    key.assign(reinterpret_cast<const char*>(parameters.types.data()),
               parameters.types.size() * sizeof(Oid));
    key += sql;
    SentStatement sent;
    const auto found = m_statements.find(key);
    if (found != m_statements.end()) {
        sent.name = found->second;
    } else {
        sent.key = key;
        sent.name = NewStatementName();
        sent.prepared = true;
        sent.prepareIndex = pipeline.size();
        pipeline.SendPrepare(sent.name, sql, parameters);
    }
    sent.runIndex = pipeline.size();
    pipeline.SendPrepared(sent.name, parameters);
    m_sent.push_back(std::move(sent));
}

// A prepared statement is not undone with a savepoint: one that the server
// made exists until it is deallocated. One that failed is prepared anew the
// next time, as a change of the table may have failed it.
void PgConnection::KeepPrepared(const PgPipeline::Results& results) {
    const auto succeeded = [&results](std::size_t index) {
        return Succeeded(results[index].get());
    };
    for (SentStatement& sent : m_sent) {
        const bool made = sent.prepared && succeeded(sent.prepareIndex);
        if (made) m_preparedNames.push_back(sent.name);
        if (!succeeded(sent.runIndex)) {
            ForgetStatement(sent.name);
        } else if (made) {
            m_statements.emplace(std::move(sent.key), std::move(sent.name));
        }
    }
    m_sent.clear();
}

void PgConnection::ForgetStatement(const std::string& name) {
    const auto named = [&name](const auto& statement) { return statement.second == name; };
    const auto found = std::find_if(m_statements.begin(), m_statements.end(), named);
    if (found != m_statements.end()) m_statements.erase(found);
}

// The names are forgotten whatever the answers: one that failed to go is
// not there, or another failure skipped it; either way no later DEALLOCATE
// may fail for it.
Status PgConnection::DeallocateWith(const char* sql, bool sqlFirst) {
    if (m_preparedNames.empty()) return sql ? RunBare(sql) : Status();
    if (m_connectionLost) return ConnectionLostError();
    PgPipeline pipeline(m_conn.get());
    if (sql && sqlFirst) pipeline.Send(sql);
    for (const std::string& name : m_preparedNames) pipeline.Send("DEALLOCATE " + name);
    if (sql && !sqlFirst) pipeline.Send(sql);
    m_statements.clear();
    m_preparedNames.clear();
    // What `sql` answered, or what made the server skip it; after a
    // ROLLBACK, only its own answer.
    const PgPipeline::Results results = pipeline.Finish();
    const std::size_t answered = sql && sqlFirst ? 1 : results.size();
    for (std::size_t i = 0; i < answered; ++i) {
        Status status = ResultStatus(results[i].get(), __LINE__);
        if (!status.ok()) return status;
    }
    return Status();
}

// Before a COMMIT, whose failure would skip what follows it; after a
// ROLLBACK, as an aborted transaction refuses DEALLOCATE.
Status PgConnection::EndTransactionWith(const char* sql) {
    return DeallocateWith(sql, std::strcmp(sql, "ROLLBACK") == 0);
}

Status PgConnection::RunAtomically(const std::function<Status()>& body) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    LeaveReadTransaction();
    const bool own = PQtransactionStatus(m_conn.get()) == PQTRANS_IDLE;
    Status status = RunBare(own ? "BEGIN" : "SAVEPOINT tarn_write");
    if (status.ok()) {
        m_atomic = true;
        status = body();
        m_atomic = false;
        if (status.ok()) status = own ? CommitBare() : RunBare("RELEASE tarn_write");
        if (status.ok()) return status;
        if (own) {
            RunBare("ROLLBACK");
        } else if (RunBare("ROLLBACK TO tarn_write").ok()) {
            RunBare("RELEASE tarn_write");
        }
    }
    NoteFailure(status.code());
    return status;
}

Status PgConnection::CopyIn(const std::string& sql, const std::function<Status()>& feed,
                            PgResultHandle* answer) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    Status fed;
    PgResultHandle result;
    Status status = GuardedCall(
        [this, &sql, &feed, &fed] {
            PGconn* conn = m_conn.get();
            PGresult* started = PQexec(conn, sql.c_str());
            if (!started || PQresultStatus(started) != PGRES_COPY_IN) return started;
            PQclear(started);
            fed = feed();
            PQputCopyEnd(conn, fed.ok() ? nullptr : "the data ended early");
            PGresult* last = nullptr;
            while (PGresult* next = PQgetResult(conn)) {
                PQclear(last);
                last = next;
            }
            return last;
        },
        result);
    if (answer) *answer = std::move(result);
    if (!fed.ok()) return fed;
    return status;
}

Status PgConnection::PutCopyData(const char* data, std::size_t size) {
    if (PQputCopyData(m_conn.get(), data, static_cast<int>(size)) != 1) {
        return ResultStatus(nullptr, __LINE__);
    }
    return Status();
}

Status PgConnection::Describe(const std::string& sql, const std::vector<Oid>& parameterTypes,
                              PgResultHandle& description) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    PgParameters typed;
    for (const Oid type : parameterTypes) typed.AddText(nullptr, type);
    PgPipeline::Results answers;
    Status status = Guarded(
        [&sql, &typed](PgPipeline& pipeline) {
            pipeline.SendPrepare("", sql, typed);
            pipeline.SendDescribePrepared("");
        },
        answers);
    description = std::move(answers.back());
    return status;
}

Status PgConnection::NoTransactionError() {
    return TARN_DBA_ERROR("there is no transaction in progress", sqlstate::kNoActiveTransaction);
}

// The server only warns of BEGIN inside a transaction and of COMMIT or
// ROLLBACK outside one; these calls fail there with the warning's words, as
// they do on SQLite.
Status PgConnection::StartTransaction() {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    LeaveReadTransaction();
    if (PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE) {
        return TARN_DBA_ERROR("there is already a transaction in progress",
                              sqlstate::kActiveTransaction);
    }
    Status status = RunBare("BEGIN");
    FollowTransaction(true);
    return status;
}

Status PgConnection::Commit() {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    if (!m_inTransaction) return NoTransactionError();
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    DetachReaders();
    const PGTransactionStatusType state = PQtransactionStatus(m_conn.get());
    Status status;
    if (state == PQTRANS_INERROR) {
        // COMMIT of an aborted transaction rolls it back without an error.
        EndTransactionWith("ROLLBACK");
        status = TARN_DBA_ERROR(message::kTransactionRolledBack, sqlstate::kInFailedTransaction);
    } else {
        status = Committing([this] { return EndTransactionWith("COMMIT"); });
    }
    FollowTransaction(status.ok());
    // A failed COMMIT (a deferred constraint) has ended the transaction, as
    // the server ends one: statements wait for Rollback, which then succeeds.
    if (!status.ok() && !m_inTransaction && !m_connectionLost) {
        m_transactionLost = true;
        m_transactionLostBy = status.code() ? status.code() : sqlstate::kInternalError;
    }
    return status;
}

// A connection that broke after the statement went and before the server's
// answer leaves the outcome open: the server may have committed and failed
// after (while it waited for a synchronous standby, or answered), or closed
// the connection before it read the statement; libpq cannot tell these
// apart. A loss seen before it went (by the readers' last fetches, say), or
// after the server answered with the statement's failure, rolled it back.
Status PgConnection::Committing(const std::function<Status()>& run) {
    // Lost where libpq saw it and no result showed it yet.
    if (PQstatus(m_conn.get()) == CONNECTION_BAD) return ResultStatus(nullptr, __LINE__);
    Status status = run();
    if (status.ok() || !m_connectionLost || m_lostAfterFailure) return status;
    return TARN_DBA_ERROR(message::kCommitOutcomeUnknown + m_connectionLostBy,
                          sqlstate::kTransactionResolutionUnknown);
}

Status PgConnection::CommitBare() {
    return Committing([this] { return RunBare("COMMIT"); });
}

Status PgConnection::Rollback() {
    Land();
    if (m_connectionLost) return ConnectionLostError();
    if (m_transactionLost) {
        // Rolled back already.
        m_transactionLost = false;
        return Status();
    }
    if (!m_inTransaction) return NoTransactionError();
    AbandonReaders();
    Status status = EndTransactionWith("ROLLBACK");
    FollowTransaction(false);
    return status;
}

// Single-row mode: a query's rows are read and dropped one at a time, never
// all held at once. In pipeline mode, as libpq ends the mode with the
// statement there; after a statement outside one, the first query of the
// next pipeline would still be in it. A COPY has no data to give or take
// here and is ended.
PGresult* PgConnection::ExecuteDiscardingRows(const std::string& sql, bool guarded) {
    PGconn* conn = m_conn.get();
    std::vector<std::string> before = TakeClosing();
    if (guarded) before.insert(before.begin(), kSavepoint);
    if (PQenterPipelineMode(conn) != 1) return nullptr;
    const auto send = [conn](const char* query) {
        return PQsendQueryParams(conn, query, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    };
    bool sent = true;
    for (const std::string& query : before) sent = sent && send(query.c_str());
    sent = sent && send(sql.c_str()) && (!guarded || send(kRelease));
    if (!sent || PQpipelineSync(conn) != 1) {
        PQexitPipelineMode(conn);
        return nullptr;
    }
    // The first failure before the statement is what the statement gives.
    PGresult* failedBefore = nullptr;
    for (std::size_t i = 0; i < before.size(); ++i) {
        PGresult* result = PgPipeline::TakeResult(conn);
        if (!failedBefore && !Succeeded(result)) {
            failedBefore = result;
        } else {
            PQclear(result);
        }
    }
    PQsetSingleRowMode(conn);
    PGresult* last = nullptr;
    while (PGresult* result = PQgetResult(conn)) {
        const ExecStatusType state = PQresultStatus(result);
        if (state == PGRES_COPY_IN) {
            PQputCopyEnd(conn, "COPY is not supported through Execute");
        } else if (state == PGRES_COPY_OUT) {
            char* row = nullptr;
            while (PQgetCopyData(conn, &row, 0) > 0) PQfreemem(row);
        }
        if (state == PGRES_SINGLE_TUPLE || state == PGRES_COPY_IN || state == PGRES_COPY_OUT) {
            PQclear(result);
            continue;
        }
        PQclear(last);
        last = result;
    }
    if (guarded) {
        PgResultHandle released(PgPipeline::TakeResult(conn));
        if (Succeeded(last) && !Succeeded(released.get())) {
            PQclear(last);
            last = released.release();
        }
    }
    // The sync's own result. A statement outside a transaction commits at
    // the sync: a connection that broke before its answer fails the statement.
    PgResultHandle sync(PQgetResult(conn));
    if (Succeeded(last) && PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
        PQclear(last);
        last = sync.release();
    }
    PQexitPipelineMode(conn);
    if (failedBefore) {
        PQclear(last);
        return failedBefore;
    }
    return last;
}

Status PgConnection::Execute(const char* sql, unsigned long timeoutSeconds) {
    Land();
    if (!sql) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    std::string utf8;
    if (!m_converter.ToUtf8(sql, std::strlen(sql), utf8)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    LeaveReadTransaction();
    // The caller's COMMIT, ROLLBACK or ROLLBACK TO may end what the readers
    // of the transaction read in.
    if (m_inTransaction && IsTransactionControl(utf8)) DetachReaders();
    if (timeoutSeconds == 0 || (!m_inTransaction && IsTransactionControl(utf8))) {
        return ExecuteTimed(utf8, 0);
    }
    const std::string milliseconds =
        std::to_string(std::min(timeoutSeconds, kLongestTimeoutSeconds) * 1000UL);
    if (m_inTransaction) return ExecuteLimitedInTransaction(utf8, milliseconds, timeoutSeconds);
    return ExecuteLimitedAlone(utf8, milliseconds, timeoutSeconds);
}

// The limit is the transaction's, set with SET LOCAL: a pooler that hands the
// next transaction to another server connection leaves it behind. Then the
// transaction's own limit comes back.
Status PgConnection::ExecuteLimitedInTransaction(const std::string& sql,
                                                 const std::string& milliseconds,
                                                 unsigned long timeoutSeconds) {
    PgResultHandle before;
    TARN_DBA_RETURN_IF_ERROR(
        Run("SELECT current_setting('statement_timeout')", PgParameters(), before));
    const std::string kept(PQgetvalue(before.get(), 0, 0));
    TARN_DBA_RETURN_IF_ERROR(SetLocalTimeout(milliseconds));
    Status status = ExecuteTimed(sql, timeoutSeconds);
    if (m_inTransaction && !m_transactionLost) {
        Status restored = SetLocalTimeout(kept);
        if (status.ok() && !restored.ok()) return restored;
    }
    return status;
}

// In a transaction of its own, which holds the limit; a statement that
// cannot run in one (VACUUM, CREATE DATABASE) has it for the session, for
// as long as it runs.
Status PgConnection::ExecuteLimitedAlone(const std::string& sql, const std::string& milliseconds,
                                         unsigned long timeoutSeconds) {
    TARN_DBA_RETURN_IF_ERROR(RunBare("BEGIN"));
    Status status = RunBare(("SET LOCAL statement_timeout = " + milliseconds).c_str());
    if (status.ok()) {
        PgResultHandle result(ExecuteDiscardingRows(sql));
        status = ResultStatus(result.get(), __LINE__);
    }
    if (status.ok()) {
        status = CommitBare();
    } else if (!m_connectionLost) {
        RunBare("ROLLBACK");
    }
    if (!status.ok() && status.code() &&
        std::strcmp(status.code(), sqlstate::kActiveTransaction) == 0) {
        return ExecuteLimitedForTheSession(sql, milliseconds, timeoutSeconds);
    }
    return TimedOutAsSuch(std::move(status), timeoutSeconds);
}

Status PgConnection::ExecuteLimitedForTheSession(const std::string& sql,
                                                 const std::string& milliseconds,
                                                 unsigned long timeoutSeconds) {
    TARN_DBA_RETURN_IF_ERROR(RunBare(("SET statement_timeout = " + milliseconds).c_str()));
    Status status = ExecuteTimed(sql, timeoutSeconds);
    Status reset = RunBare("RESET statement_timeout");
    if (status.ok() && !reset.ok()) return reset;
    return status;
}

Status PgConnection::SetLocalTimeout(const std::string& value) {
    PgParameters parameters;
    parameters.AddText(value.c_str());
    PgResultHandle ignored;
    return Run("SELECT set_config('statement_timeout', $1, true)", parameters, ignored);
}

Status PgConnection::TimedOutAsSuch(Status status, unsigned long timeoutSeconds) {
    if (timeoutSeconds > 0 && !status.ok() && status.code() &&
        std::strcmp(status.code(), sqlstate::kQueryCanceled) == 0) {
        return TARN_DBA_ERROR(message::kTimedOut, sqlstate::kQueryCanceled);
    }
    return status;
}

Status PgConnection::ExecuteTimed(const std::string& sql, unsigned long timeoutSeconds) {
    if (EndsStatements(sql)) {
        Status dropped = DeallocateWith(nullptr, false);
        if (!dropped.ok()) {
            NoteFailure(dropped.code());
            return dropped;
        }
    }
    PgResultHandle result;
    const auto run = [this, &sql, &result] {
        if (!IsTransactionControl(sql)) return ExecuteGuarded(sql, result);
        result.reset(ExecuteDiscardingRows(sql));
        Status status = ResultStatus(result.get(), __LINE__);
        // A failed RELEASE or ROLLBACK TO of the caller's aborts the transaction.
        if (!status.ok()) NoteFailure(status.code());
        return status;
    };
    Status status =
        CommitsOnAnswer(sql, PQtransactionStatus(m_conn.get())) ? Committing(run) : run();
    // The server answers the COMMIT of an aborted transaction with ROLLBACK.
    FollowTransaction(status.ok() && result && std::strcmp(PQcmdStatus(result.get()), "ROLLBACK"));
    return TimedOutAsSuch(std::move(status), timeoutSeconds);
}

Status PgConnection::OpenCursor(const char* source, bool updatable, unsigned long maxRows,
                                const BoundParameters& parameters,
                                std::unique_ptr<Cursor>& cursor) {
    TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    return PgCursor::Open(shared_from_this(), source, updatable, maxRows, parameters, cursor);
}

}  // namespace tarn::dbaccess
