// The append-only PostgreSQL cursor: inside the caller's transaction a new
// row goes onto the connection's queue as a line of text COPY, which the
// server reads with each type's input function, as it reads the text
// parameters of a row write.
#include <string>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/SqlText.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"
#include "tarn/dbaccess/postgresql/PgCursor.h"

namespace tarn::dbaccess {

namespace {

// Text with COPY's escapes for its backslash, tab and line breaks.
void AppendCopyText(const std::string& text, std::string& line) {
    for (const char c : text) {
        switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
        }
    }
}

// A bytea's hex form, its backslash escaped for COPY.
void AppendCopyBytea(const std::string& bytes, std::string& line) {
    static constexpr char kDigits[] = "0123456789abcdef";
    line += "\\\\x";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        line += kDigits[byte >> 4];
        line += kDigits[byte & 0xF];
    }
}

}  // namespace

Status PgCursor::AppendOnly() {
    if (!m_updatable) return TARN_DBA_ERROR(message::kNotUpdatable, nullptr);
    m_appendOnly = true;
    return Status();
}

// Inside the caller's transaction, into a table that COPY writes as INSERT
// would (ReadCopyTarget), values that text carries as a write's parameters
// do: no stream, no binary value but a bytea's, no value that the server
// alone may give (INSERT refuses it, COPY would take it), some value set.
bool PgCursor::QueuesNewRow() const {
    if (!m_connection->TransactionRolledBack() || !m_copyTarget.eligible) return false;
    bool any = false;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const Pending& pending = m_pending[i];
        if (!pending.set) continue;
        if (pending.stream || m_copyTarget.alwaysIdentity[i] ||
            (pending.binary && m_source.columns()[i].form != PgValueForm::kBytea)) {
            return false;
        }
        any = true;
    }
    return any;
}

Status PgCursor::QueueNewRow(bool& queued) {
    queued = false;
    const unsigned long long ordinal = ++m_appended;
    if (m_connection->TransactionRolledBack() && !m_copyTarget.read) {
        TARN_DBA_RETURN_IF_ERROR(ReadCopyTarget());
    }
    if (!QueuesNewRow()) return Status();
    std::string& line = m_queuedLine;
    line.clear();
    for (const Pending& pending : m_pending) {
        if (!pending.set) continue;
        if (!line.empty()) line += '\t';
        if (pending.null) {
            line += "\\N";
        } else if (pending.binary) {
            AppendCopyBytea(pending.bytes, line);
        } else {
            AppendCopyText(pending.bytes, line);
        }
    }
    line += '\n';
    TARN_DBA_RETURN_IF_ERROR(m_connection->QueueCopyRow(this, QueuedCopyText(), ordinal, line));
    m_addingNew = false;
    ClearPending();
    queued = true;
    return Status();
}

// "COPY t (a, b) FROM STDIN" for the columns set: built once for rows
// queued one after another with the same columns.
const std::string& PgCursor::QueuedCopyText() {
    bool same = !m_queuedCopyText.empty();
    for (std::size_t i = 0; same && i < m_pending.size(); ++i) {
        same = m_queuedCopyColumns[i] == m_pending[i].set;
    }
    if (same) return m_queuedCopyText;
    std::vector<bool> columns(m_pending.size());
    for (std::size_t i = 0; i < m_pending.size(); ++i) columns[i] = m_pending[i].set;
    std::string names;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]) continue;
        if (!names.empty()) names += ", ";
        names += QuoteIdentifier(m_source.columns()[i].origin);
    }
    m_queuedCopyText = "COPY " + m_source.QualifiedTable() + " (" + names + ") FROM STDIN";
    m_queuedCopyColumns.swap(columns);
    return m_queuedCopyText;
}

}  // namespace tarn::dbaccess
