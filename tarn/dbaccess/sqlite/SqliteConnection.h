// One sqlite3 connection: a session's transaction scope, with the statements
// of its commands and rowsets. Used by one thread at a time.
#ifndef TARN_DBACCESS_SQLITE_SQLITECONNECTION_H_
#define TARN_DBACCESS_SQLITE_SQLITECONNECTION_H_

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/sqlite/SqliteSourceCache.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"

namespace tarn::dbaccess {

class SqliteConnection final : public Connection,
                               public std::enable_shared_from_this<SqliteConnection> {
  public:
    // `filename` is UTF-8, a path or a "file:" URI.
    static Status Open(const std::string& filename, std::shared_ptr<SqliteConnection>& connection);
    ~SqliteConnection() override;

    Status StartTransaction() override;
    Status Commit() override;
    Status Rollback() override;
    Status Execute(const char* sql, unsigned long timeoutSeconds) override;
    Status OpenCursor(const char* source, bool updatable, unsigned long maxRows,
                      const BoundParameters& parameters, std::unique_ptr<Cursor>& cursor) override;

    sqlite3* handle() const { return m_db; }
    Cp932Converter& converter() override { return m_converter; }
    // The report of the failure `resultCode` of the last call on this connection.
    // Notes whether SQLite rolled back the caller's transaction with it.
    Status Error(const char* sourcePath, long line, int resultCode);

    // Once SQLite has rolled back the caller's transaction on an error, every
    // statement is refused until Rollback: otherwise the statements meant for
    // the transaction would run in autocommit, each committed at once.
    // Inline, one branch: every step of a cursor asks.
    Status CheckTransaction() const {
        return m_transactionLost ? TransactionLostError() : Status();
    }

    // One UTF-8 statement; fails on text after it that is more than a comment.
    Status PrepareSingle(const std::string& sql, StatementHandle& statement);
    // Changes with every statement of the caller's, which may change the
    // schema, and at the start and end of every transaction. Statements that
    // are kept for reuse are prepared again in a new generation, as they
    // would be if prepared for each use; what a write learns of the schema
    // inside a transaction of the caller's holds within one generation,
    // since the transaction's locks keep other connections from changing it.
    unsigned long long schemaGeneration() const { return m_schemaGeneration; }
    // Known without a look at the database files.
    SqliteSchemaState SchemaState() const;

    // Runs a UTF-8 statement of this library's own (transaction control, savepoints).
    Status Run(const char* sql);
    // The rowset sources prepared before, kept for their next rowset.
    SqliteSourceCache& sources() { return m_sources; }

  private:
    SqliteConnection() = default;

    static int OnBusy(void* self, int attempt);
    static int OnProgress(void* self);
    Status Step(sqlite3_stmt* statement);
    Status PrepareError(const std::string& sql, int resultCode);
    Status TransactionLostError() const;
    // Transaction control, with the state that SQLite is left in.
    Status RunTransactionControl(const char* sql);
    // SQLite's own answer, exact also after the caller's BEGIN, COMMIT or
    // SAVEPOINT through Execute.
    void FollowTransaction() { m_inTransaction = sqlite3_get_autocommit(m_db) == 0; }
    void NoteFailure(int resultCode);
    bool IsReadBlockingWrite(int resultCode) const;

    sqlite3* m_db = nullptr;
    Cp932Converter m_converter;
    // A transaction of the caller's is open (not merely the savepoint of a
    // row write outside one).
    bool m_inTransaction = false;
    bool m_transactionLost = false;       // SQLite rolled it back; statements wait for Rollback
    int m_transactionLostBy = SQLITE_OK;  // the failure on which it did
    unsigned long long m_schemaGeneration = 0;
    std::chrono::steady_clock::time_point m_busySince;
    std::minstd_rand m_busyRandom;  // spreads the looks of waiting connections
    bool m_hasDeadline = false;
    bool m_timedOut = false;
    std::chrono::steady_clock::time_point m_deadline;
    SqliteSourceCache m_sources;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITECONNECTION_H_
