// One libpq connection: a session's transaction scope, with the server-side
// cursors of its rowsets. Used by one thread at a time.
//
// Inside a transaction every statement runs under a savepoint that is rolled
// back when the statement fails, so that the failure leaves the transaction
// as it was (on PostgreSQL any error would abort it); the library's own
// statements go in one round trip with their SAVEPOINT and RELEASE. Outside
// one, each statement commits on its own, with no savepoint.
//
// No server-side state outlives the transaction it was made in, so that the
// connection may go through a transaction pooler: cursors are declared
// without hold, inside the caller's transaction or, outside one, inside a
// read transaction of the library's own, which ends when the last of its
// readers is done. A write or a transaction of the caller's first ends the
// read transaction (its readers take their rest of the rows into client
// storage), and the caller's Commit does the same for the readers inside it:
// what the caller writes commits as it would without the reads, and a rowset
// reads on across the end of its transaction.
#ifndef TARN_DBACCESS_POSTGRESQL_PGCONNECTION_H_
#define TARN_DBACCESS_POSTGRESQL_PGCONNECTION_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/postgresql/PgHandles.h"
#include "tarn/dbaccess/postgresql/PgParameters.h"
#include "tarn/dbaccess/postgresql/PgPipeline.h"
#include "tarn/dbaccess/postgresql/PgQueuedRows.h"
#include "tarn/dbaccess/postgresql/PgServerReader.h"
#include "tarn/dbaccess/postgresql/PgSourceCache.h"

namespace tarn::dbaccess {

// What every connection of a database is opened with, in UTF-8.
struct PgConnectParameters {
    std::string dataSource;  // a libpq connection string or URI
    std::string user;        // empty: what dataSource says
    std::string password;
};

class PgConnection final : public Connection, public std::enable_shared_from_this<PgConnection> {
  public:
    static Status Open(const PgConnectParameters& parameters,
                       std::shared_ptr<PgConnection>& connection);
    ~PgConnection() override;

    Status StartTransaction() override;
    Status Commit() override;
    Status Rollback() override;
    Status Execute(const char* sql, unsigned long timeoutSeconds) override;
    Status OpenCursor(const char* source, bool updatable, unsigned long maxRows,
                      const BoundParameters& parameters, std::unique_ptr<Cursor>& cursor) override;

    Cp932Converter& converter() override { return m_converter; }
    PgSourceCache& sources() { return m_sources; }
    // Whether the library has seen the connection closed; asked from the
    // data source's thread, without a round trip.
    bool IsLost() const { return m_connectionLost; }

    // Once the server has ended the caller's transaction in a way that no
    // savepoint undoes, every statement is refused until Rollback: otherwise
    // the statements meant for the transaction would each commit on their own.
    // Once the connection is lost, every call fails with what libpq said of it.
    Status CheckTransaction() const {
        if (m_connectionLost) return ConnectionLostError();
        return m_transactionLost ? TransactionLostError() : Status();
    }

    // One UTF-8 statement of the library's own, values as parameters; the
    // results in text, or in the server's binary form (bytea as its bytes).
    enum class ResultFormat { kText = 0, kBinary = 1 };
    Status Run(const std::string& sql, const PgParameters& parameters, PgResultHandle& result,
               ResultFormat format = ResultFormat::kText);
    Status Run(const std::string& sql);
    // A statement that a rowset runs again and again (a row write), in text:
    // inside a transaction of the caller's prepared once under a name of its
    // own (as are the savepoints around it) and deallocated before the
    // transaction ends; else run as the unnamed statement, which no later
    // statement can meet.
    Status RunPrepared(const std::string& sql, const PgParameters& parameters,
                       PgResultHandle& result);
    // `body`'s statements as one: in a transaction of their own, or under a
    // savepoint of the caller's transaction; a failure undoes them all, so
    // they run without savepoints of their own.
    Status RunAtomically(const std::function<Status()>& body);
    // `sql`, a COPY ... FROM STDIN, fed with what `feed` sends through
    // PutCopyData. A failure of `feed` ends the COPY unfinished and is what
    // the call reports.
    // `answer`, when given, takes the COPY's last result.
    Status CopyIn(const std::string& sql, const std::function<Status()>& feed,
                  PgResultHandle* answer = nullptr);
    Status PutCopyData(const char* data, std::size_t size);
    // The columns of a UTF-8 query, from the server's description of it
    // prepared as the unnamed statement; the query does not run.
    Status Describe(const std::string& sql, const std::vector<Oid>& parameterTypes,
                    PgResultHandle& description);
    // A name that no other cursor of this connection, nor of any other
    // connection through the same pooler, has or had.
    std::string NewCursorName();
    using Send = std::function<void(PgPipeline&)>;
    // The queries that `send` adds, in one round trip, as one statement.
    Status RunAll(const Send& send, PgPipeline::Results& answers);
    // Before `reader` declares its cursor: opens the read transaction outside
    // the caller's, and has the reader told before the transaction ends.
    Status BeginRead(PgServerReader& reader);
    // BeginRead and the queries of `reader` that `send` adds, in one round
    // trip: with the BEGIN of the read transaction when none is open.
    Status OpenRead(PgServerReader& reader, const Send& send, PgPipeline::Results& answers);
    // One query of `reader`'s, with no savepoint while `reader` is alone in
    // the read transaction: its failure then loses no other reader's state.
    Status RunForReader(const PgServerReader& reader, const std::string& sql,
                        PgResultHandle& result);
    // What a reader is handed once the answer of a query it sent ahead is in.
    using Landing = std::function<void(PgResultHandle result, Status status)>;
    // `sql`, a query of `reader`'s, sent without waiting for its answer, so
    // that the server works on it while the client reads on; false when it
    // was not sent (another query is out, or a failure of it would cost
    // another reader's state). Every other use of the connection first takes
    // the answer and hands it to `landing`.
    bool SendAhead(const PgServerReader& reader, const std::string& sql, Landing landing);
    // Takes the answer of the query sent ahead, if any, to its reader.
    void Land();
    // Frees the server's cursor of `reader`, also after the transaction was
    // lost; the last reader of the read transaction commits it.
    void EndRead(PgServerReader& reader, const std::string& cursor);
    // Before a statement of the caller's or a write: the read transaction's
    // readers let go of the server, and it commits.
    void LeaveReadTransaction();
    // Inside the caller's transaction: `row`, one line of `copy`'s text
    // data, queued for `owner`, which names it by `ordinal` (consecutive
    // rows of one owner and statement go in one COPY). The queue goes to the
    // server before every other statement of the session and before Commit,
    // and when it holds kQueuedCopyBytes; Rollback drops it.
    Status QueueCopyRow(const void* owner, const std::string& copy, unsigned long long ordinal,
                        const std::string& row);
    // The queued rows to the server. A refusal names the row by its ordinal
    // and rolls the caller's transaction back, as no savepoint can undo
    // the rows queued before it.
    Status SendQueuedRows();
    // Inside the caller's transaction, what becomes true if it is rolled
    // back; null outside one.
    std::shared_ptr<const bool> TransactionRolledBack() const { return m_rolledBack; }

  private:
    using Call = std::function<PGresult*()>;

    static constexpr char kSavepoint[] = "SAVEPOINT tarn_statement";
    static constexpr char kRelease[] = "RELEASE tarn_statement";

    PgConnection() = default;

    Status SetSessionDefaults();
    // Whether a statement (of `reader`'s, when not null) needs a savepoint.
    bool NeedsSavepoint(const PgServerReader* reader = nullptr) const;
    // The queries that `send` adds, in one round trip, between a SAVEPOINT
    // and its RELEASE when `guarded` comes back true; `answers` are their
    // results. A failure is for Settle to handle.
    Status SendGuarded(const Send& send, PgPipeline::Results& answers, bool& guarded,
                       const PgServerReader* reader = nullptr);
    // `status` of a statement: when it failed, its savepoint rolled back
    // (when `guarded`) and what that could not undo noted.
    Status Settle(bool guarded, Status status);
    Status Guarded(const Send& send, PgPipeline::Results& answers,
                   const PgServerReader* reader = nullptr);
    // `sql` into `pipeline`: inside the caller's transaction as a statement
    // prepared for it, prepared there when it is new; else unnamed.
    void SendStatement(PgPipeline& pipeline, const std::string& sql,
                       const PgParameters& parameters);
    // Keeps the names of what the pipeline of `results` prepared.
    void KeepPrepared(const PgPipeline::Results& results);
    // Drops the statement of `name` from m_statements (a failure may have
    // come from a change of its table), so that its next use prepares it anew.
    void ForgetStatement(const std::string& name);
    // `call` under a savepoint when a transaction is open, in round trips of
    // its own: for the caller's COPY, and a statement that may end the
    // transaction.
    Status GuardedCall(const Call& call, PgResultHandle& result);
    // The caller's `sql` under a savepoint when a transaction is open, in
    // one round trip with it.
    Status ExecuteGuarded(const std::string& sql, PgResultHandle& result);
    // The CLOSE of each cursor in m_closing, when its transaction is open;
    // asked before a pipeline starts, in which the state is "active".
    std::vector<std::string> TakeClosing();
    void EndReadTransaction();
    // A statement outside the savepoints, for transaction control.
    Status RunBare(const char* sql);
    // `run`, which sends what commits on the server's answer (a COMMIT, a
    // statement outside a transaction): a connection lost after it went and
    // before that answer reports 08007, the outcome unknown.
    Status Committing(const std::function<Status()>& run);
    Status CommitBare();
    // `sql` (may be null) pipelined with the DEALLOCATE of every statement
    // prepared in the transaction: after it when `sqlFirst`, else before.
    Status DeallocateWith(const char* sql, bool sqlFirst);
    // `sql`, COMMIT or ROLLBACK, with the transaction's statements deallocated.
    Status EndTransactionWith(const char* sql);
    std::string NewStatementName();
    Status ResultStatus(const PGresult* result, long line);
    // `sql` after the CLOSEs of m_closing, between a SAVEPOINT and its
    // RELEASE when `guarded`.
    PGresult* ExecuteDiscardingRows(const std::string& sql, bool guarded = false);
    Status ExecuteTimed(const std::string& sql, unsigned long timeoutSeconds);
    Status ExecuteLimitedInTransaction(const std::string& sql, const std::string& milliseconds,
                                       unsigned long timeoutSeconds);
    Status ExecuteLimitedAlone(const std::string& sql, const std::string& milliseconds,
                               unsigned long timeoutSeconds);
    Status ExecuteLimitedForTheSession(const std::string& sql, const std::string& milliseconds,
                                       unsigned long timeoutSeconds);
    Status SetLocalTimeout(const std::string& value);
    // A statement that its limit stopped fails as timed out.
    static Status TimedOutAsSuch(Status status, unsigned long timeoutSeconds);
    Status TransactionLostError() const;
    Status ConnectionLostError() const;
    static Status NoTransactionError();
    void NoteFailure(const char* code);
    // Ends the caller's transaction: statements wait for Rollback.
    void LoseTransaction(const char* code);
    // The server's own answer, exact also after the caller's BEGIN or COMMIT
    // through Execute; `committed` tells how a transaction that ended did.
    void FollowTransaction(bool committed);
    void NoteTransactionEnd(bool committed);

    // Each reader of the transaction, which ends now: Detach or Abandon.
    void DetachReaders();
    void AbandonReaders();

    PgConnHandle m_conn;
    Cp932Converter m_converter;
    PgSourceCache m_sources;
    bool m_inTransaction = false;        // a transaction of the caller's is open
    std::shared_ptr<bool> m_rolledBack;  // of that transaction
    bool m_transactionLost = false;      // ended by the server; statements wait for Rollback
    std::string m_transactionLostBy;     // the SQLSTATE on which it was
    // Closed by the server or the network; the data source reads it too.
    std::atomic<bool> m_connectionLost{false};
    std::string m_connectionLostBy;   // libpq's message then, in code page 932
    bool m_lostAfterFailure = false;  // the server had answered with the statement's failure
    std::string m_cursorPrefix;       // random, unique to the connection
    unsigned long long m_cursorCount = 0;
    bool m_inReadTransaction = false;        // the library's own, outside the caller's
    std::vector<PgServerReader*> m_readers;  // with a cursor in the transaction
    // Of the query sent ahead, while its answer is out: under a savepoint or
    // not, and the queries that went.
    Landing m_ahead;
    bool m_aheadGuarded = false;
    std::size_t m_aheadQueries = 0;
    // Cursors of the transaction whose reads ended: closed with its next
    // statement, or by its end.
    std::vector<std::string> m_closing;
    bool m_atomic = false;  // in the body of RunAtomically
    // The statements prepared in the caller's transaction, by their
    // parameter types and text, and the names of all that exist (also of
    // those a failure made the next write prepare anew).
    std::unordered_map<std::string, std::string> m_statements;
    std::vector<std::string> m_preparedNames;
    unsigned long long m_statementCount = 0;
    std::string m_statementKey;  // the lookup's, its buffer kept
    // The prepared statements that the pipeline under way runs.
    struct SentStatement {
        std::string key;  // of one it prepares
        std::string name;
        bool prepared = false;  // by this pipeline, its query at prepareIndex
        std::size_t prepareIndex = 0;
        std::size_t runIndex = 0;
    };
    std::vector<SentStatement> m_sent;
    PgQueuedRows m_queued;  // of QueueCopyRow, not yet sent
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGCONNECTION_H_
