/*
 * Tells what a PostgreSQL data source says, mostly from its text alone: the two tests look at its
 * first characters, and ShownDataSource lets libpq parse it and leaves the passwords out.
 * ServerWantsPassword is the exception, as it connects to the server and may take as long as any
 * connection.
 */
#include "session/PostgreSQLSource.h"

#include <libpq-fe.h>

#include <cctype>
#include <memory>

namespace veskdba {
namespace {

struct OptionsFree {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
struct ConnectionFinish {
    // libpq wants PQfinish for a connection that failed as well, so the probe's early returns need
    // no care.
    void operator()(PGconn* connection) const { PQfinish(connection); }
};

bool IsPasswordKeyword(const std::string& keyword) {
    return keyword == "password" || keyword == "sslpassword";
}

}  // namespace

bool IsPostgreSQLUri(const std::string& text) {
    // The counts are the lengths of the two literals; a shorter text simply compares unequal.
    return text.compare(0, 13, "postgresql://") == 0 || text.compare(0, 11, "postgres://") == 0;
}

bool IsConnectionText(const std::string& text) {
    if (IsPostgreSQLUri(text)) return true;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    // Letters and underscores, then an equals sign, with spaces allowed around the word: "host =
    // db" passes, "data.db" stops at the dot, and "/tmp/a=b" has no keyword at all.
    const size_t keyword = i;
    while (i < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_')) {
        ++i;
    }
    if (i == keyword) return false;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    return i < text.size() && text[i] == '=';
}

std::string ShownDataSource(const std::string& utf8) {
    const std::unique_ptr<PQconninfoOption, OptionsFree> options(
        PQconninfoParse(utf8.c_str(), nullptr));
    // The text itself is not shown, since a password in it could not be told apart.
    if (!options) return "a connection string that libpq cannot read";
    std::string shown;
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
        // Options without a value are left out too: "port=5432 password=x" is shown as
        // "port=5432". The order is libpq's, not that of the text.
        if (option->val == nullptr || *option->val == '\0' || IsPasswordKeyword(option->keyword)) {
            continue;
        }
        shown += std::string(shown.empty() ? "" : " ") + option->keyword + "=" + option->val;
    }
    return shown.empty() ? "the server of libpq's environment (PGHOST, PGDATABASE, ...)" : shown;
}

bool ServerWantsPassword(const std::string& utf8, std::string& user) {
    const char* keywords[] = {"dbname", nullptr};
    const char* values[] = {utf8.c_str(), nullptr};
    // The 1 makes libpq expand dbname, so a whole connection string or URI may stand there.
    const std::unique_ptr<PGconn, ConnectionFinish> connection(
        PQconnectdbParams(keywords, values, 1));
    if (!connection) return false;
    // Copied while the connection lives, as libpq owns the text.
    user = PQuser(connection.get()) != nullptr ? PQuser(connection.get()) : "";
    return PQstatus(connection.get()) == CONNECTION_BAD &&
           PQconnectionNeedsPassword(connection.get()) != 0;
}

}  // namespace veskdba
