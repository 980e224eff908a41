/*
 * Runs transactions on one connection and passes that same connection to the rowsets and commands
 * it creates, so that their statements take part in the session's transaction. Without a
 * connection its calls fail with a report in the session's error record.
 */
#include "tarn/dbaccess/TarnDBASession.h"

#include "tarn/dbaccess/BoundParameters.h"
#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/TarnDBACommand.h"
#include "tarn/dbaccess/TarnDBARowset.h"

using tarn::dbaccess::Connection;
using tarn::dbaccess::Status;
namespace message = tarn::dbaccess::message;

CTarnDBASession::CTarnDBASession() = default;
CTarnDBASession::~CTarnDBASession() = default;

int CTarnDBASession::Fail(const Status& status) {
    SetTarnErrorInfo("TarnDBAccess", status.file(), status.line(), status.message(), status.code());
    return 0;
}

int CTarnDBASession::Run(Status (Connection::*operation)()) {
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    const Status status = (m_connection.get()->*operation)();
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBASession::StartTransaction() { return Run(&Connection::StartTransaction); }

int CTarnDBASession::Commit() { return Run(&Connection::Commit); }

int CTarnDBASession::Rollback() { return Run(&Connection::Rollback); }

int CTarnDBASession::OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                                unsigned long maxRows) {
    // One empty set, built at the first call and never changed, serves the sessions of all
    // threads. A missing connection is passed on as null, which Open reports.
    static const tarn::dbaccess::BoundParameters kNoParameters;
    const Status status =
        CTarnDBARowset::Open(m_connection.get(), source, mode, maxRows, kNoParameters, rowset);
    return status.ok() ? 1 : Fail(status);
}

int CTarnDBASession::CreateCommand(CTarnDBACommand** command) {
    if (!command) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!m_connection) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    auto* created = new CTarnDBACommand();
    // The command works on the session's own connection, not a new one; *command is written only
    // after this.
    created->m_connection = m_connection;
    *command = created;
    return 1;
}
