/*
 * Opens a PostgreSQL database and hands out its connections. Open converts the caller's strings to
 * UTF-8, derives the text that may be shown, and makes one connection before it reports success.
 * Connect hands that connection out first and opens later ones from the same parameters. The
 * database keeps only weak references to those handed out, and HasLostConnection goes through
 * them.
 */
#include "tarn/dbaccess/postgresql/PgDatabase.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/postgresql/PgErrors.h"

namespace tarn::dbaccess {

namespace {

struct OptionsFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

// A value in single quotes, as a connection string reads it.
std::string QuotedValue(const char* value) {
    std::string quoted = "'";
    for (const char* p = value; *p; ++p) {
        // Without the backslash a quote in the value would end it early: it's becomes 'it\'s'.
        if (*p == '\'' || *p == '\\') quoted += '\\';
        quoted += *p;
    }
    return quoted + "'";
}

// The UTF-8 connection string without its passwords (of the server and of the
// client's key): as given when it has
// none, else rebuilt from libpq's reading of it (a URI becomes keywords).
bool WithoutPassword(const std::string& dataSource, std::string& shown) {
    char* error = nullptr;
    std::unique_ptr<PQconninfoOption, OptionsFreer> options(
        PQconninfoParse(dataSource.c_str(), &error));
    // libpq's message may quote the text, password and all.
    PQfreemem(error);
    // libpq gives null for text that it cannot read; `shown` is then left as it was.
    if (!options) return false;
    bool hasPassword = false;
    std::string rebuilt;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
        // The array holds libpq's keywords in its own order, and those without a value are
        // skipped. So "password=x host=db" is rebuilt as host='db'.
        if (!option->val) continue;
        if (std::strcmp(option->keyword, "password") == 0 ||
            std::strcmp(option->keyword, "sslpassword") == 0) {
            hasPassword = true;
            continue;
        }
        if (!rebuilt.empty()) rebuilt += ' ';
        rebuilt += std::string(option->keyword) + "=" + QuotedValue(option->val);
    }
    shown = hasPassword ? rebuilt : dataSource;
    return true;
}

}  // namespace

PgDatabase::~PgDatabase() = default;

Status PgDatabase::Open(const char* dataSource, const char* user, const char* password,
                        std::shared_ptr<Database>& database) {
    std::shared_ptr<PgDatabase> opened(new PgDatabase());
    Cp932Converter converter;
    PgConnectParameters& parameters = opened->m_parameters;
    // The chain stops at the first text that fails to convert. A null user or password is skipped
    // and its parameter stays as constructed.
    if (!converter.Open() ||
        !converter.ToUtf8(dataSource, std::strlen(dataSource), parameters.dataSource) ||
        (user && !converter.ToUtf8(user, std::strlen(user), parameters.user)) ||
        (password && !converter.ToUtf8(password, std::strlen(password), parameters.password))) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    std::string shown;
    if (!WithoutPassword(parameters.dataSource, shown)) {
        return TARN_DBA_ERROR(message::kBadDataSource, sqlstate::kUnableToConnect);
    }
    if (!converter.ToCp932(shown.data(), shown.size(), opened->m_shownDataSource)) {
        return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
    }
    // Connecting comes last, so text that cannot be converted or parsed fails before a server is
    // contacted; `database` is set only on success.
    TARN_DBA_RETURN_IF_ERROR(PgConnection::Open(parameters, opened->m_first));
    database = std::move(opened);
    return Status();
}

Status PgDatabase::Connect(std::shared_ptr<Connection>& connection) {
    // The move leaves m_first null, so one call alone takes this connection.
    std::shared_ptr<PgConnection> opened = std::move(m_first);
    if (!opened) TARN_DBA_RETURN_IF_ERROR(PgConnection::Open(m_parameters, opened));
    // Without this, the list would keep an entry for every session that has ended.
    m_handedOut.erase(
        std::remove_if(m_handedOut.begin(), m_handedOut.end(),
                       [](const std::weak_ptr<PgConnection>& handed) { return handed.expired(); }),
        m_handedOut.end());
    m_handedOut.push_back(opened);
    connection = std::move(opened);
    return Status();
}

bool PgDatabase::HasLostConnection() const {
    return std::any_of(m_handedOut.begin(), m_handedOut.end(),
                       [](const std::weak_ptr<PgConnection>& handed) {
                           // The lock keeps the connection alive while it is asked; one already
                           // gone yields null and does not count as lost.
                           const std::shared_ptr<PgConnection> held = handed.lock();
                           return held && held->IsLost();
                       });
}

std::string PgDatabase::ShownDataSource(const char* /*dataSource*/) const {
    return m_shownDataSource;
}

}  // namespace tarn::dbaccess
