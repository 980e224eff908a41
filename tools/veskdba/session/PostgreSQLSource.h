// What the tool needs to know of a PostgreSQL data source (a libpq
// connection string or URI, in UTF-8) beyond what the library tells: how to
// name it in a message, and whether its server asks a password.
#ifndef TOOLS_VESKDBA_POSTGRESQLSOURCE_H_
#define TOOLS_VESKDBA_POSTGRESQLSOURCE_H_

#include <string>

namespace veskdba {

// Whether `text` is a postgresql:// or postgres:// URI.
bool IsPostgreSQLUri(const std::string& text);

// Whether `text` is a URI or begins as a keyword=value connection string.
bool IsConnectionText(const std::string& text);

// The data source as a message shows it: without any password, and for an
// empty one the server that libpq's environment names.
std::string ShownDataSource(const std::string& utf8);

// Whether the server of `utf8` wants a password that neither the data
// source, PGPASSWORD nor the password file gives: libpq connects once to
// tell. `user` gets the user name it tried.
bool ServerWantsPassword(const std::string& utf8, std::string& user);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_POSTGRESQLSOURCE_H_
