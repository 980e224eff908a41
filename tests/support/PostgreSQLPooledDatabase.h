// A database of its own for one test on the test server, which the test and
// the library reach through a connection pooler in front of it: a pooler
// passes no search_path, so a schema of its own would not do. Dropped at the
// end, together with the pooler's connections to it.
#ifndef TESTS_SUPPORT_POSTGRESQLPOOLEDDATABASE_H_
#define TESTS_SUPPORT_POSTGRESQLPOOLEDDATABASE_H_

#include <string>

#include "tests/support/PostgreSQLDirectConnection.h"

namespace testsupport {

class PostgreSQLPooledDatabase : public PostgreSQLDirectConnection {
  public:
    // Creates the database through the pooler `poolerConninfo` names; throws
    // when it cannot. The test's own connection goes through it too.
    explicit PostgreSQLPooledDatabase(const std::string& poolerConninfo);
    ~PostgreSQLPooledDatabase() override;

    // The pooler's connection string with the database.
    const std::string& DataSource() const { return m_dataSource; }

  private:
    PostgreSQLPooledDatabase(const std::string& poolerConninfo, const std::string& name);

    std::string m_poolerConninfo;
    std::string m_name;
    std::string m_dataSource;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_POSTGRESQLPOOLEDDATABASE_H_
