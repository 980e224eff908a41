// An SQLite database: a file, or a memory database of its own that all the
// sessions of one data source share.
#ifndef TARN_DBACCESS_SQLITE_SQLITEDATABASE_H_
#define TARN_DBACCESS_SQLITE_SQLITEDATABASE_H_

#include <memory>
#include <string>

#include "tarn/dbaccess/Database.h"

namespace tarn::dbaccess {

class SqliteConnection;

class SqliteDatabase final : public Database {
  public:
    // dataSource: a path, ":memory:" or a "file:" URI, in code page 932.
    static Status Open(const char* dataSource, std::shared_ptr<Database>& database);
    ~SqliteDatabase() override;

    Status Connect(std::shared_ptr<Connection>& connection) override;

  private:
    SqliteDatabase() = default;

    std::string m_filename;  // UTF-8, what every connection opens
    // Opened first: it proves the database readable and keeps a memory
    // database alive while no session is open.
    std::shared_ptr<SqliteConnection> m_first;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITEDATABASE_H_
