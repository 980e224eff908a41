// One libpq connection: a session's transaction scope, with the server-side
// cursors of its rowsets. Used by one thread at a time.
//
// Inside a transaction every statement runs under a savepoint that is rolled
// back when the statement fails, so that the failure leaves the transaction
// as it was (on PostgreSQL any error would abort it); the library's own
// statements go in one round trip with their SAVEPOINT and RELEASE. Outside
// one, each statement commits on its own, with no savepoint. No server-side
// statement outlives the transaction it was prepared in, so that a pooler
// may hand the next transaction another server connection.
#ifndef TARN_DBACCESS_POSTGRESQL_PGCONNECTION_H_
#define TARN_DBACCESS_POSTGRESQL_PGCONNECTION_H_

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
                      std::unique_ptr<Cursor>& cursor) override;

    Cp932Converter& converter() { return m_converter; }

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
    Status CopyIn(const std::string& sql, const std::function<Status()>& feed);
    Status PutCopyData(const char* data, std::size_t size);
    // The columns of a UTF-8 query, from the server's description of it
    // prepared as the unnamed statement; the query does not run.
    Status Describe(const std::string& sql, PgResultHandle& description);
    // A name that no other cursor of this connection has.
    std::string NewCursorName();
    // Frees the server's cursor, also after the transaction was lost.
    void CloseCursor(const std::string& name);

  private:
    using Call = std::function<PGresult*()>;
    using Send = std::function<void(PgPipeline&)>;

    PgConnection() = default;

    Status SetSessionDefaults();
    bool NeedsSavepoint() const;
    // The queries that `send` adds, in one round trip, between a SAVEPOINT
    // and its RELEASE when `guarded` comes back true; `answers` are their
    // results. A failure is for Settle to handle.
    Status SendGuarded(const Send& send, PgPipeline::Results& answers, bool& guarded);
    // `status` of a statement: when it failed, its savepoint rolled back
    // (when `guarded`) and what that could not undo noted.
    Status Settle(bool guarded, Status status);
    Status Guarded(const Send& send, PgPipeline::Results& answers);
    // `sql` into `pipeline`: inside the caller's transaction as a statement
    // prepared for it, prepared there when it is new; else unnamed.
    void SendStatement(PgPipeline& pipeline, const std::string& sql,
                       const PgParameters& parameters);
    // Keeps the names of what the pipeline of `results` prepared.
    void KeepPrepared(const PgPipeline::Results& results);
    // `call` under a savepoint when a transaction is open, in round trips of
    // its own: for the caller's SQL, which may be a COPY.
    Status GuardedCall(const Call& call, PgResultHandle& result);
    // A statement outside the savepoints, for transaction control.
    Status RunBare(const char* sql);
    // `sql` (may be null) pipelined with the DEALLOCATE of every statement
    // prepared in the transaction: after it when `sqlFirst`, else before.
    Status DeallocateWith(const char* sql, bool sqlFirst);
    // `sql`, COMMIT or ROLLBACK, with the transaction's statements deallocated.
    Status EndTransactionWith(const char* sql);
    std::string NewStatementName();
    Status ResultStatus(const PGresult* result, long line);
    PGresult* ExecuteDiscardingRows(const std::string& sql);
    Status ExecuteTimed(const std::string& sql, unsigned long timeoutSeconds);
    Status TransactionLostError() const;
    Status ConnectionLostError() const;
    static Status NoTransactionError();
    void NoteFailure(const char* code);
    // The server's own answer, exact also after the caller's BEGIN or COMMIT
    // through Execute.
    void FollowTransaction();

    PgConnHandle m_conn;
    Cp932Converter m_converter;
    bool m_inTransaction = false;     // a transaction of the caller's is open
    bool m_transactionLost = false;   // ended by the server; statements wait for Rollback
    std::string m_transactionLostBy;  // the SQLSTATE on which it was
    bool m_connectionLost = false;    // closed by the server or the network
    std::string m_connectionLostBy;   // libpq's message then, in code page 932
    unsigned long long m_cursorCount = 0;
    bool m_atomic = false;  // in the body of RunAtomically
    // The statements prepared in the caller's transaction, by their
    // parameter types and text, and the names of all that exist (also of
    // those a failure made the next write prepare anew).
    std::unordered_map<std::string, std::string> m_statements;
    std::vector<std::string> m_preparedNames;
    unsigned long long m_statementCount = 0;
    // The prepared statements that the pipeline under way runs.
    struct SentStatement {
        std::string key;
        std::string name;
        bool prepared = false;  // by this pipeline, its query at prepareIndex
        std::size_t prepareIndex = 0;
        std::size_t runIndex = 0;
    };
    std::vector<SentStatement> m_sent;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGCONNECTION_H_
