#include "tarn/dbaccess/TarnDBASession.h"

#include "tarn/dbaccess/Connection.h"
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
    const Status status = CTarnDBARowset::Open(m_connection.get(), source, mode, maxRows, rowset);
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBASession::CreateCommand(CTarnDBACommand** command) {
    if (!command) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    auto* created = new CTarnDBACommand();
    created->m_connection = m_connection;
    *command = created;
    return 1;
}
