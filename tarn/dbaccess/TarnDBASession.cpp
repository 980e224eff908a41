#include "tarn/dbaccess/TarnDBASession.h"

#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Cursor.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/TarnDBACommand.h"
#include "tarn/dbaccess/TarnDBARowset.h"

using tarn::dbaccess::Status;
namespace message = tarn::dbaccess::message;

CTarnDBASession::CTarnDBASession() = default;
CTarnDBASession::~CTarnDBASession() = default;

int CTarnDBASession::Fail(const Status& status) {
    SetTarnErrorInfo("TarnDBAccess", status.file(), status.line(), status.message(), status.code());
    return 0;
}

int CTarnDBASession::StartTransaction() {
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const Status status = m_connection->StartTransaction();
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBASession::Commit() {
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const Status status = m_connection->Commit();
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBASession::Rollback() {
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const Status status = m_connection->Rollback();
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBASession::OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                                unsigned long maxRows) {
    if (!rowset) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    if (mode != TARNDBA_READONLY && mode != TARNDBA_UPDATABLE) {
        return Fail(TARN_DBA_ERROR(message::kOutOfRange, nullptr));
    }
    std::unique_ptr<tarn::dbaccess::Cursor> cursor;
    const Status status =
        m_connection->OpenCursor(source, mode == TARNDBA_UPDATABLE, maxRows, cursor);
    if (!status.ok()) return Fail(status);
    auto* opened = new CTarnDBARowset();
    opened->m_cursor = std::move(cursor);
    *rowset = opened;
    return 1;
}

int CTarnDBASession::CreateCommand(CTarnDBACommand** command) {
    if (!command) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    auto* created = new CTarnDBACommand();
    created->m_connection = m_connection;
    *command = created;
    return 1;
}
