#include "tarn/dbaccess/TarnDBACommand.h"

#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Cursor.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/TarnDBARowset.h"
#include "tarn/dbaccess/TarnDBASession.h"

using tarn::dbaccess::Status;
namespace message = tarn::dbaccess::message;

CTarnDBACommand::CTarnDBACommand() = default;
CTarnDBACommand::~CTarnDBACommand() = default;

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
