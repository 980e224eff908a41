// A backend's open database, from which every session gets its own connection.
#ifndef TARN_DBACCESS_DATABASE_H_
#define TARN_DBACCESS_DATABASE_H_

#include <memory>
#include <string>

#include "tarn/dbaccess/Status.h"

namespace tarn::dbaccess {

class Connection;

class Database {
  public:
    virtual ~Database() = default;

    virtual Status Connect(std::shared_ptr<Connection>& connection) = 0;
    // What GetConnect shows of the code page 932 `dataSource` it was opened
    // with: never a password.
    virtual std::string ShownDataSource(const char* dataSource) const { return dataSource; }
    // Whether a connection handed out and still held has been seen closed
    // (by the server or the network): known without a round trip.
    virtual bool HasLostConnection() const { return false; }
};

// The database of `provider` (letter case ignored); the strings are code page 932.
Status OpenDatabase(const char* provider, const char* dataSource, const char* user,
                    const char* password, std::shared_ptr<Database>& database);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_DATABASE_H_
