// A fresh, empty database for one test on the backend ctest chose, with a
// fresh temporary folder beside it for the test's files: on SQLite a file in
// that folder, on PostgreSQL a schema of its own on the test server, or a
// database of its own behind the test's connection pooler. Both go when the
// object does.
#ifndef TESTS_SUPPORT_TESTDATABASE_H_
#define TESTS_SUPPORT_TESTDATABASE_H_

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DirectConnection.h"
#include "tests/support/TestBackend.h"

namespace testsupport {

class TestDatabase {
  public:
    // Throws when the database cannot be made, which fails the test.
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Backend GetBackend() const { return m_backend; }
    // The provider name and data source to open the database with.
    const char* Provider() const;
    const std::string& DataSource() const { return m_dataSource; }
    const std::filesystem::path& Folder() const { return m_folder; }

    // Outside the library, as another program would: through sqlite3 or
    // libpq directly, in UTF-8. A statement the database refuses fails the
    // test.
    void Exec(const std::string& sql) { m_direct->Exec(sql); }
    // The single value of a one-row query as text, "NULL" for NULL.
    std::string QueryText(const std::string& sql) { return m_direct->QueryText(sql); }
    // Every row of a query, as DirectConnection::QueryRows gives them.
    std::vector<std::vector<std::string>> QueryRows(const std::string& sql) {
        return m_direct->QueryRows(sql);
    }

  private:
    void Connect();

    Backend m_backend;
    std::filesystem::path m_folder;
    std::string m_dataSource;
    std::unique_ptr<DirectConnection> m_direct;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_TESTDATABASE_H_
