// A test's own libpq connection to a database of the test server, in UTF-8,
// beside the library.
#ifndef TESTS_SUPPORT_POSTGRESQLDIRECTCONNECTION_H_
#define TESTS_SUPPORT_POSTGRESQLDIRECTCONNECTION_H_

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "tests/support/DirectConnection.h"

namespace testsupport {

// A name for a test's own object on the shared server, unique among the
// processes that share it, also after a crashed test left its object behind
// under a process number now reused.
std::string UniqueTestObjectName();

class PostgreSQLDirectConnection : public DirectConnection {
  public:
    // Connects to `conninfo`; throws when it cannot.
    explicit PostgreSQLDirectConnection(const std::string& conninfo);
    ~PostgreSQLDirectConnection() override;
    PostgreSQLDirectConnection(const PostgreSQLDirectConnection&) = delete;
    PostgreSQLDirectConnection& operator=(const PostgreSQLDirectConnection&) = delete;

    void Exec(const std::string& sql) override;
    std::string QueryText(const std::string& sql) override;
    std::vector<std::vector<std::string>> QueryRows(const std::string& sql) override;
    // Runs `sql`; false, with the server's report in `error`, when it fails.
    bool TryExec(const std::string& sql, std::string& error);

  private:
    PGconn* m_connection = nullptr;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_POSTGRESQLDIRECTCONNECTION_H_
