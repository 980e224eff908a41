// A schema of its own for one test on the shared test server, so that tests
// running at the same time never see each other's tables; dropped with
// everything in it at the end. Reached through libpq itself.
#ifndef TESTS_SUPPORT_POSTGRESQLTESTSCHEMA_H_
#define TESTS_SUPPORT_POSTGRESQLTESTSCHEMA_H_

#include <libpq-fe.h>

#include <string>

#include "tests/support/DirectConnection.h"

namespace testsupport {

class PostgreSQLTestSchema : public DirectConnection {
  public:
    // Creates the schema on the server `conninfo` names; throws when it cannot.
    explicit PostgreSQLTestSchema(const std::string& conninfo);
    ~PostgreSQLTestSchema() override;
    PostgreSQLTestSchema(const PostgreSQLTestSchema&) = delete;
    PostgreSQLTestSchema& operator=(const PostgreSQLTestSchema&) = delete;

    const std::string& Name() const { return m_name; }
    // The connection string of the server with the schema as search_path.
    const std::string& DataSource() const { return m_dataSource; }

    void Exec(const std::string& sql) override;
    std::string QueryText(const std::string& sql) override;
    std::vector<std::vector<std::string>> QueryRows(const std::string& sql) override;

  private:
    std::string m_name;
    std::string m_dataSource;
    PGconn* m_connection = nullptr;
};

}  // namespace testsupport

#endif  // TESTS_SUPPORT_POSTGRESQLTESTSCHEMA_H_
