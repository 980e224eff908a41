// The connection's reads: the read transaction outside the caller's, and the
// readers whose cursors live in a transaction.
#include "tarn/dbaccess/postgresql/PgConnection.h"

#include <algorithm>

namespace tarn::dbaccess {

std::string PgConnection::NewCursorName() {
    return m_cursorPrefix + std::to_string(++m_cursorCount);
}

Status PgConnection::BeginRead(PgServerReader& reader) {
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
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    PgPipeline::Results answers;
    Status status = Guarded([&sql](PgPipeline& pipeline) { pipeline.Send(sql); }, answers, &reader);
    result = std::move(answers.back());
    return status;
}

void PgConnection::EndRead(PgServerReader& reader, const std::string& cursor) {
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
