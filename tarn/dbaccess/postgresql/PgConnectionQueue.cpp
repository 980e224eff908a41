// The PostgreSQL connection's queue of rows for COPY: the rows that
// append-only rowsets add inside the caller's transaction, sent together.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgErrors.h"

namespace tarn::dbaccess {

namespace {

// The data goes to libpq in pieces of this size.
constexpr std::size_t kCopyPieceBytes = 1 << 20;

// The line of the COPY's data that the server refused, from its context
// ("COPY t, line 3, column a: ..."); 0 when it names none.
unsigned long long RefusedLine(const PGresult* answer) {
    const char* context = answer ? PQresultErrorField(answer, PG_DIAG_CONTEXT) : nullptr;
    if (!context || std::strncmp(context, "COPY ", 5) != 0) return 0;
    const char* line = std::strstr(context, ", line ");
    return line ? std::strtoull(line + 7, nullptr, 10) : 0;
}

// `refusal` with the row it names, by the ordinal its owner gave it.
Status NameRefusedRow(Status refusal, const PgQueuedRows& rows, const PGresult* answer) {
    const unsigned long long line = RefusedLine(answer);
    if (line == 0 || line > rows.count) return refusal;
    char named[sizeof message::kQueuedRowRefused + 24];
    std::snprintf(named, sizeof named, message::kQueuedRowRefused, rows.firstOrdinal + line - 1);
    return Status::Error(refusal.file(), refusal.line(), named + std::string(refusal.message()),
                         refusal.code());
}

}  // namespace

Status PgConnection::QueueCopyRow(const void* owner, const std::string& copy,
                                  unsigned long long ordinal, const std::string& row) {
    TARN_DBA_RETURN_IF_ERROR(CheckTransaction());
    if (!m_inTransaction) return NoTransactionError();
    if (m_queued.owner && !m_queued.Continues(owner, copy, ordinal)) {
        TARN_DBA_RETURN_IF_ERROR(SendQueuedRows());
    }
    if (!m_queued.owner) {
        m_queued.owner = owner;
        m_queued.copy = copy;
        m_queued.firstOrdinal = ordinal;
    }
    m_queued.data += row;
    ++m_queued.count;
    if (m_queued.data.size() >= kQueuedCopyBytes) return SendQueuedRows();
    return Status();
}

// Taken off the queue first, so that the COPY's own statements find it empty.
Status PgConnection::SendQueuedRows() {
    if (!m_queued.owner) return Status();
    PgQueuedRows rows = std::move(m_queued);
    m_queued = PgQueuedRows();
    PgResultHandle answer;
    const auto feed = [this, &rows]() -> Status {
        for (std::size_t sent = 0; sent < rows.data.size(); sent += kCopyPieceBytes) {
            TARN_DBA_RETURN_IF_ERROR(PutCopyData(
                rows.data.data() + sent, std::min(kCopyPieceBytes, rows.data.size() - sent)));
        }
        return Status();
    };
    Status status = CopyIn(rows.copy, feed, &answer);
    if (status.ok()) return status;
    status = NameRefusedRow(std::move(status), rows, answer.get());
    if (m_inTransaction) LoseTransaction(status.code());
    return status;
}

}  // namespace tarn::dbaccess
