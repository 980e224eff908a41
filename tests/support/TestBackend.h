// Which database backend a shared test suite runs against, as ctest chose it.
#ifndef TESTS_SUPPORT_TESTBACKEND_H_
#define TESTS_SUPPORT_TESTBACKEND_H_

#include <optional>
#include <string>

namespace testsupport {

enum class Backend { kSQLite, kPostgreSQL };

// From VESKDBA_TEST_BACKEND: "PostgreSQL" selects the test server; unset or
// "SQLite" selects SQLite. Any other value throws, so a typo cannot quietly
// run a suite on the wrong backend.
Backend CurrentBackend();

// Of two wordings of one detail (an error code, a message, a piece of SQL),
// the one of the backend under test.
const char* ForBackend(const char* sqlite, const char* postgresql);

// The column type of an integer key that the database fills in when an
// inserted row leaves it out.
const char* GeneratedKeyType();

// The libpq connection string of the test server, read from the file named by
// VESKDBA_TEST_POSTGRESQL_CONNINFO_FILE; throws when there is none.
std::string PostgreSQLConninfo();

// The libpq connection string of a connection pooler in front of the test
// server, read from the file named by VESKDBA_TEST_POSTGRESQL_POOLER_CONNINFO_FILE;
// nothing when that is not set. Throws when the file holds none.
std::optional<std::string> PostgreSQLPoolerConninfo();

}  // namespace testsupport

#endif  // TESTS_SUPPORT_TESTBACKEND_H_
