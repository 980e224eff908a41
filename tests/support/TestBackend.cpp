/*
 * Turns environment variables into the choice of backend and the test server's connection string.
 * The variables are read anew on each call, so ForBackend follows CurrentBackend and throws as it
 * does for an unknown name.
 */
#include "tests/support/TestBackend.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testsupport {

Backend CurrentBackend() {
    const char* name = std::getenv("VESKDBA_TEST_BACKEND");
    if (name == nullptr || std::string(name) == "SQLite") return Backend::kSQLite;
    if (std::string(name) == "PostgreSQL") return Backend::kPostgreSQL;
    throw std::runtime_error(std::string("VESKDBA_TEST_BACKEND names no backend: ") + name);
}

const char* ForBackend(const char* sqlite, const char* postgresql) {
    return CurrentBackend() == Backend::kPostgreSQL ? postgresql : sqlite;
}

std::string PostgreSQLConninfo() {
    const char* path = std::getenv("VESKDBA_TEST_POSTGRESQL_CONNINFO_FILE");
    if (path == nullptr) {
        throw std::runtime_error(
            "VESKDBA_TEST_POSTGRESQL_CONNINFO_FILE is not set; run the PostgreSQL tests "
            "through ctest, which starts the test server");
    }
    std::ifstream in(path);
    std::string conninfo;
    // Only the first line counts. A file that cannot be opened fails here too, with the same error
    // as an empty line.
    if (!std::getline(in, conninfo) || conninfo.empty()) {
        throw std::runtime_error(std::string("no test server connection string in ") + path);
    }
    return conninfo;
}

}  // namespace testsupport
