#include "tarn/dbaccess/TarnDBADataSource.h"

#include "tarn/dbaccess/Connection.h"
#include "tarn/dbaccess/Database.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/TarnDBASession.h"

using tarn::dbaccess::Status;
namespace message = tarn::dbaccess::message;

CTarnDBADataSource::CTarnDBADataSource() = default;
CTarnDBADataSource::~CTarnDBADataSource() = default;

int CTarnDBADataSource::Fail(const Status& status) {
    SetTarnErrorInfo("TarnDBAccess", status.file(), status.line(), status.message(), status.code());
    return 0;
}

int CTarnDBADataSource::Open(const char* provider, const char* dataSource, const char* user,
                             const char* password) {
    if (m_database) return Fail(TARN_DBA_ERROR(message::kAlreadyConnected, nullptr));
    // Filled locally, so that a failed open leaves the object closed and its members unchanged.
    std::shared_ptr<tarn::dbaccess::Database> database;
    const Status status =
        tarn::dbaccess::OpenDatabase(provider, dataSource, user, password, database);
    if (!status.ok()) return Fail(status);
    m_provider = provider;
    // Must come before the move below, which empties `database`.
    m_dataSource = database->ShownDataSource(dataSource).c_str();
    m_database = std::move(database);
    return 1;
}

// Sessions already handed out keep their own connections.
int CTarnDBADataSource::Close() {
    m_database.reset();
    m_provider.Empty();
    m_dataSource.Empty();
    return 1;
}

int CTarnDBADataSource::CreateSession(CTarnDBASession** session) {
    if (!session) return Fail(TARN_DBA_ERROR(message::kNullArgument, nullptr));
    if (!m_database) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    std::shared_ptr<tarn::dbaccess::Connection> connection;
    const Status status = m_database->Connect(connection);
    if (!status.ok()) return Fail(status);
    // Created only once the connection stands: a failure has nothing to free and leaves *session
    // untouched.
    auto* created = new CTarnDBASession();
    created->m_connection = std::move(connection);
    *session = created;
    return 1;
}

int CTarnDBADataSource::IsConnect(int& connected) {
    connected = m_database && !m_database->HasLostConnection() ? 1 : 0;
    return 1;
}

int CTarnDBADataSource::GetConnect(CString& provider, CString& dataSource) {
    if (!m_database) return Fail(TARN_DBA_ERROR(message::kNotConnected, nullptr));
    provider = m_provider;
    dataSource = m_dataSource;
    return 1;
}
