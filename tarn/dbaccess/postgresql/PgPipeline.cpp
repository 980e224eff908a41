#include "tarn/dbaccess/postgresql/PgPipeline.h"

namespace tarn::dbaccess {

PgPipeline::PgPipeline(PGconn* conn) : m_conn(conn), m_open(PQenterPipelineMode(conn) == 1) {}

void PgPipeline::Added(int sent) {
    ++m_queries;
    if (sent == 1) {
        ++m_sent;
    } else {
        m_open = false;
    }
}

void PgPipeline::Send(const std::string& sql, const PgParameters& parameters, int resultFormat) {
    if (!m_open) return Added(0);
    Added(PQsendQueryParams(m_conn, sql.c_str(), parameters.count(), parameters.types.data(),
                            parameters.values.data(), parameters.lengths.data(),
                            parameters.formats.data(), resultFormat));
}

void PgPipeline::SendPrepare(const std::string& name, const std::string& sql,
                             const PgParameters& parameters) {
    if (!m_open) return Added(0);
    Added(PQsendPrepare(m_conn, name.c_str(), sql.c_str(), parameters.count(),
                        parameters.types.data()));
}

void PgPipeline::SendPrepared(const std::string& name, const PgParameters& parameters,
                              int resultFormat) {
    if (!m_open) return Added(0);
    Added(PQsendQueryPrepared(m_conn, name.c_str(), parameters.count(), parameters.values.data(),
                              parameters.lengths.data(), parameters.formats.data(), resultFormat));
}

void PgPipeline::SendDescribePrepared(const std::string& name) {
    if (!m_open) return Added(0);
    Added(PQsendDescribePrepared(m_conn, name.c_str()));
}

PGresult* PgPipeline::TakeResult(PGconn* conn) {
    PGresult* last = nullptr;
    while (PGresult* next = PQgetResult(conn)) {
        PQclear(last);
        last = next;
    }
    return last;
}

PgPipeline::Results PgPipeline::Finish() {
    Results results(m_queries);
    if (m_sent > 0 && PQpipelineSync(m_conn) == 1) {
        for (std::size_t i = 0; i < m_sent; ++i) results[i].reset(TakeResult(m_conn));
        // The sync's own result ends what the pipeline gave.
        m_syncResult.reset(PQgetResult(m_conn));
        m_syncFailed =
            results[m_sent - 1] && PQresultStatus(m_syncResult.get()) != PGRES_PIPELINE_SYNC;
    }
    PQexitPipelineMode(m_conn);
    return results;
}

}  // namespace tarn::dbaccess
