/*
 * Forwards a command's calls to its connection or to the rowset class and turns the resulting
 * Status into 1 or 0, with a failure's report stored first.
 */
#include "tarn/dbaccess/TarnDBACommand.h"

#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/TarnDBARowset.h"

using tarn::dbaccess::Status;
namespace message = tarn::dbaccess::message;

CTarnDBACommand::CTarnDBACommand() = default;
CTarnDBACommand::~CTarnDBACommand() = default;

// Call this with a failed Status only: a successful one has no report, and its accessors would
// dereference null. The constant 0 lets callers return the call directly.
int CTarnDBACommand::Fail(const Status& status) {
    SetTarnErrorInfo("TarnDBAccess", status.file(), status.line(), status.message(), status.code());
    return 0;
}

int CTarnDBACommand::Execute(const char* sql, unsigned long timeoutSeconds) {
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const Status status = m_connection->Execute(sql, timeoutSeconds);
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBACommand::OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                                unsigned long maxRows) {
    const Status status = CTarnDBARowset::Open(m_connection.get(), source, mode, maxRows, rowset);
    return status.ok() ? 1 : Fail(status);
}
