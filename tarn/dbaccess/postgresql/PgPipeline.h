// Queries sent together in libpq's pipeline mode and answered in one round
// trip: Finish syncs and gives each query's result in the order sent. After a
// query fails, the server skips the rest up to the sync (their results say
// PGRES_PIPELINE_ABORTED).
#ifndef TARN_DBACCESS_POSTGRESQL_PGPIPELINE_H_
#define TARN_DBACCESS_POSTGRESQL_PGPIPELINE_H_

#include <string>
#include <vector>

#include "tarn/dbaccess/postgresql/PgHandles.h"
#include "tarn/dbaccess/postgresql/PgParameters.h"

namespace tarn::dbaccess {

class PgPipeline {
  public:
    using Results = std::vector<PgResultHandle>;

    // `conn` must have no query under way.
    explicit PgPipeline(PGconn* conn);
    PgPipeline(const PgPipeline&) = delete;
    PgPipeline& operator=(const PgPipeline&) = delete;

    // Each adds one query. Once libpq refuses one (a lost connection, too
    // many parameters), nothing more is sent, and its result is null.
    void Send(const std::string& sql, const PgParameters& parameters = PgParameters(),
              int resultFormat = 0);
    void SendPrepare(const std::string& name, const std::string& sql,
                     const PgParameters& parameters);
    void SendPrepared(const std::string& name, const PgParameters& parameters,
                      int resultFormat = 0);
    void SendDescribePrepared(const std::string& name);

    // The index that the next query's result will have.
    std::size_t size() const { return m_queries; }

    // The results of all queries added, a null one for each that the
    // connection did not answer; the connection leaves pipeline mode.
    Results Finish();
    // After Finish, whether the connection broke after the last query's
    // answer, before the sync's (a statement outside a transaction commits
    // at the sync), and what libpq gave in its place.
    bool SyncFailed() const { return m_syncFailed; }
    const PGresult* SyncResult() const { return m_syncResult.get(); }

    // The last result of the next query of `conn`'s pipeline; null once the
    // connection is gone.
    static PGresult* TakeResult(PGconn* conn);

  private:
    void Added(int sent);

    PGconn* m_conn;
    bool m_open;                // in pipeline mode, taking queries
    std::size_t m_queries = 0;  // added, the refused one included
    std::size_t m_sent = 0;     // that libpq took
    bool m_syncFailed = false;
    PgResultHandle m_syncResult;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGPIPELINE_H_
