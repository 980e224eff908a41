/*
 * Gives a test its database and temporary folder, and picks how to reach the database from the
 * backend and, on PostgreSQL, from whether a pooler is configured. Connect sets the data source
 * and the direct connection together, and later statements go through that connection.
 */
#include "tests/support/TestDatabase.h"

#include <stdlib.h>

#include <stdexcept>

#include "tests/support/PostgreSQLPooledDatabase.h"
#include "tests/support/PostgreSQLTestSchema.h"
#include "tests/support/SQLiteDirectConnection.h"

namespace testsupport {
namespace {

std::filesystem::path MakeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veskdba-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the string must be writable and
    // afterwards holds the real path.
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    }
    return pattern;
}

}  // namespace

TestDatabase::TestDatabase() : m_backend(CurrentBackend()), m_folder(MakeTemporaryFolder()) {
    try {
        Connect();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the folder has to be removed here.
        std::filesystem::remove_all(m_folder);
        throw;
    }
}

TestDatabase::~TestDatabase() {
    // The connection goes first, while the folder still exists; the error_code overload then keeps
    // a failed removal from throwing out of the destructor.
    m_direct.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

const char* TestDatabase::Provider() const {
    return m_backend == Backend::kPostgreSQL ? "PostgreSQL" : "SQLite";
}

void TestDatabase::Connect() {
    if (m_backend == Backend::kSQLite) {
        m_dataSource = (m_folder / "test.db").string();
        m_direct = std::make_unique<SQLiteDirectConnection>(m_dataSource);
        return;
    }
    if (const std::optional<std::string> pooler = PostgreSQLPoolerConninfo()) {
        auto database = std::make_unique<PostgreSQLPooledDatabase>(*pooler);
        m_dataSource = database->DataSource();
        m_direct = std::move(database);
        return;
    }
    auto schema = std::make_unique<PostgreSQLTestSchema>(PostgreSQLConninfo());
    m_dataSource = schema->DataSource();
    m_direct = std::move(schema);
}

}  // namespace testsupport
