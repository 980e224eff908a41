// A PostgreSQL database: the parameters that every session's connection is
// opened with. The password stays in them alone.
#ifndef TARN_DBACCESS_POSTGRESQL_PGDATABASE_H_
#define TARN_DBACCESS_POSTGRESQL_PGDATABASE_H_

#include <memory>
#include <string>
#include <vector>

#include "tarn/dbaccess/Database.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"

namespace tarn::dbaccess {

class PgDatabase final : public Database {
  public:
    // dataSource: a libpq connection string or URI; all three in code page 932.
    static Status Open(const char* dataSource, const char* user, const char* password,
                       std::shared_ptr<Database>& database);
    ~PgDatabase() override;

    Status Connect(std::shared_ptr<Connection>& connection) override;
    // The data source rebuilt without its password, when it had one.
    std::string ShownDataSource(const char* dataSource) const override;
    bool HasLostConnection() const override;

  private:
    PgDatabase() = default;

    PgConnectParameters m_parameters;
    std::string m_shownDataSource;  // code page 932
    // Opened first: it proves the parameters good; the first session takes it.
    std::shared_ptr<PgConnection> m_first;
    // The connections of the sessions, while they last.
    std::vector<std::weak_ptr<PgConnection>> m_handedOut;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGDATABASE_H_
