// A connection to one database through one of the backends.
#ifndef TARN_DBACCESS_TARNDBADATASOURCE_H_
#define TARN_DBACCESS_TARNDBADATASOURCE_H_

#include <memory>

#include "platform/CString.h"
#include "tarn/base/TarnBaseClass.h"

class CTarnDBASession;
namespace tarn::dbaccess {
class Database;
class Status;
}  // namespace tarn::dbaccess

class CTarnDBADataSource : public CTarnBaseClass {
  public:
    CTarnDBADataSource();
    ~CTarnDBADataSource() override;

    // provider, letter case ignored: "SQLite" (dataSource: a path, ":memory:"
    // or a "file:" URI) or "PostgreSQL" (a libpq connection string, with user
    // and password passed apart). An empty SQLite dataSource is refused: SQLite
    // would give each session a temporary database of its own.
    virtual int Open(const char* provider, const char* dataSource, const char* user,
                     const char* password);
    virtual int Close();
    // Each session has a connection of its own and may serve a thread of its
    // own. The data source hands them out from one thread at a time, as all of
    // its operations: a failure writes its one error record.
    virtual int CreateSession(CTarnDBASession** session);
    // 1 while open, unless a session of it still held has seen its
    // connection closed; answered without a round trip to the server.
    virtual int IsConnect(int& connected);
    // The provider as given and the data source without any password.
    virtual int GetConnect(CString& provider, CString& dataSource);

  private:
    // Stores the report in this object's error record; returns 0.
    int Fail(const tarn::dbaccess::Status& status);

    CString m_provider;
    CString m_dataSource;
    std::shared_ptr<tarn::dbaccess::Database> m_database;
};

#endif  // TARN_DBACCESS_TARNDBADATASOURCE_H_
