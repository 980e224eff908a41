// The connection's reads: the read transaction outside the caller's, and the
// readers whose cursors live in a transaction.
#include "tarn/dbaccess/postgresql/PgConnection.h"

#include <algorithm>

namespace tarn::dbaccess {

std::string PgConnection::NewCursorName() {
    return m_cursorPrefix + std::to_string(++m_cursorCount);
}

Status PgConnection::BeginRead(PgServerReader& reader) {
    Land();
    if (!m_inTransaction && !m_inReadTransaction) {
        TARN_DBA_RETURN_IF_ERROR(RunBare("BEGIN"));
        m_inReadTransaction = true;
    }
    m_readers.push_back(&reader);
    return Status();
}

// A failure inside the read transaction that the open began rolls it back
// (see NoteFailure); one under a savepoint leaves the reader out of the list.
Status PgConnection::OpenRead(PgServerReader& reader, const Send& send,
                              PgPipeline::Results& answers) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    const bool begin = !m_inTransaction && !m_inReadTransaction;
    if (begin) m_inReadTransaction = true;
    m_readers.push_back(&reader);
    const Send withBegin = [begin, &send](PgPipeline& pipeline) {
        if (begin) pipeline.Send("BEGIN");
        send(pipeline);
    };
    bool guarded = false;
    Status status = SendGuarded(withBegin, answers, guarded, &reader);
    if (begin && !answers.empty()) answers.erase(answers.begin());
    status = Settle(guarded, std::move(status));
    if (!status.ok()) {
        const auto found = std::find(m_readers.begin(), m_readers.end(), &reader);
        if (found != m_readers.end()) m_readers.erase(found);
        // A query that libpq refused left the transaction open.
        if (m_inReadTransaction && m_readers.empty()) {
            EndReadTransaction();
            RunBare("ROLLBACK");
        }
    }
    return status;
}

Status PgConnection::RunForReader(const PgServerReader& reader, const std::string& sql,
                                  PgResultHandle& result) {
    Land();
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    PgPipeline::Results answers;
    Status status = Guarded([&sql](PgPipeline& pipeline) { pipeline.Send(sql); }, answers, &reader);
    result = std::move(answers.back());
    return status;
}

void PgConnection::EndRead(PgServerReader& reader, const std::string& cursor) {
    Land();
    const auto found = std::find(m_readers.begin(), m_readers.end(), &reader);
    if (found == m_readers.end()) return;
    m_readers.erase(found);
    if (m_connectionLost) return;
    // The read transaction's COMMIT closes its cursors.
    if (m_inReadTransaction && m_readers.empty()) {
        EndReadTransaction();
        RunBare("COMMIT");
        return;
    }
    m_closing.push_back(cursor);
}

// In the caller's transaction under a savepoint, as every statement there;
// in the read transaction only for its only reader, whose failure then
// loses nothing else.
bool PgConnection::SendAhead(const PgServerReader& reader, const std::string& sql,
                             Landing landing) {
    PGconn* conn = m_conn.get();
    const bool alone = m_inReadTransaction && m_readers.size() == 1 && m_readers.front() == &reader;
    if (m_ahead || m_connectionLost || m_atomic || (!m_inTransaction && !alone) ||
        PQtransactionStatus(conn) != PQTRANS_INTRANS) {
        return false;
    }
    const bool guarded = NeedsSavepoint(&reader);
    if (PQenterPipelineMode(conn) != 1) return false;
    const auto send = [conn](const char* query) {
        return PQsendQueryParams(conn, query, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    };
    m_aheadQueries = 0;
    for (const char* query :
         {guarded ? kSavepoint : nullptr, sql.c_str(), guarded ? kRelease : nullptr}) {
        if (!query) continue;
        if (!send(query)) break;
        ++m_aheadQueries;
    }
    if (m_aheadQueries == 0) {
        PQexitPipelineMode(conn);
        return false;
    }
    // A sync that did not go leaves Land a connection libpq saw lost.
    PQpipelineSync(conn);
    m_aheadGuarded = guarded;
    m_ahead = std::move(landing);
    return true;
}

// A failure is settled as it would be had the query waited for its answer.
void PgConnection::Land() {
    if (!m_ahead) return;
    const Landing landing = std::move(m_ahead);
    m_ahead = nullptr;
    PGconn* conn = m_conn.get();
    const std::size_t expected = m_aheadGuarded ? 3 : 1;
    PgPipeline::Results results(expected);
    for (std::size_t i = 0; i < m_aheadQueries; ++i) {
        results[i].reset(PgPipeline::TakeResult(conn));
    }
    PgResultHandle sync(PQgetResult(conn));
    PQexitPipelineMode(conn);
    Status status;
    for (const PgResultHandle& result : results) {
        status = ResultStatus(result.get(), __LINE__);
        if (!status.ok()) break;
    }
    status = Settle(m_aheadGuarded, std::move(status));
    landing(std::move(results[m_aheadGuarded ? 1 : 0]), std::move(status));
}

void PgConnection::EndReadTransaction() {
    m_inReadTransaction = false;
    m_closing.clear();
}

// Inside the statement's savepoint, if any: a CLOSE that failed is undone
// with the statement. Those of a transaction that ended are dropped.
std::vector<std::string> PgConnection::TakeClosing() {
    std::vector<std::string> closing;
    if (PQtransactionStatus(m_conn.get()) == PQTRANS_INTRANS) {
        for (const std::string& cursor : m_closing) closing.push_back("CLOSE " + cursor);
    }
    m_closing.clear();
    return closing;
}

void PgConnection::LeaveReadTransaction() {
    Land();
    if (m_inReadTransaction) DetachReaders();
}

// Each reader takes itself off the list as it detaches.
void PgConnection::DetachReaders() {
    const std::vector<PgServerReader*> readers = m_readers;
    for (PgServerReader* reader : readers) reader->Detach();
}

void PgConnection::AbandonReaders() {
    const std::vector<PgServerReader*> readers = std::move(m_readers);
    m_readers.clear();
    for (PgServerReader* reader : readers) reader->Abandon();
}

}  // namespace tarn::dbaccess
