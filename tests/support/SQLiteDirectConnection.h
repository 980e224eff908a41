// The database file of a SQLite test, reached through sqlite3 itself.
#ifndef TESTS_SUPPORT_SQLITEDIRECTCONNECTION_H_
#define TESTS_SUPPORT_SQLITEDIRECTCONNECTION_H_

#include <sqlite3.h>

#include <string>

#include "tests/support/DirectConnection.h"

namespace testsupport {

// Opens the file for each call and closes it after, so that no lock or
// cached schema of this connection lasts into the library's work; the file
// is created only by the first call, as it would be by another program.
class SQLiteDirectConnection : public DirectConnection {
  public:
    explicit SQLiteDirectConnection(std::string path);

    void Exec(const std::string& sql) override;
    std::string QueryText(const std::string& sql) override;
    std::vector<std::vector<std::string>> QueryRows(const std::string& sql) override;

  private:
    // The open file; null (and a failed test) when it cannot be opened.
    sqlite3* OpenFile();

    std::string m_path;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_SQLITEDIRECTCONNECTION_H_
