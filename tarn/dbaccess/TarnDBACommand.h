// Runs statements on a session's connection.
#ifndef TARN_DBACCESS_TARNDBACOMMAND_H_
#define TARN_DBACCESS_TARNDBACOMMAND_H_

#include <memory>

#include "tarn/base/TarnBaseClass.h"

class CTarnDBARowset;
namespace tarn::dbaccess {
class Connection;
class Status;
}  // namespace tarn::dbaccess

class CTarnDBACommand : public CTarnBaseClass {
  public:
    CTarnDBACommand();
    ~CTarnDBACommand() override;

    // One statement; timeoutSeconds 0 for no time limit. A write stopped by the
    // time limit inside a transaction ends the transaction (see CTarnDBASession).
    // Too long a statement or value fails with a report that gives the
    // database's limit, as Update does.
    virtual int Execute(const char* sql, unsigned long timeoutSeconds);
    virtual int OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                           unsigned long maxRows);

  private:
    // Stores the report in this object's error record; returns 0.
    int Fail(const tarn::dbaccess::Status& status);

    friend class CTarnDBASession;
    std::shared_ptr<tarn::dbaccess::Connection> m_connection;
};

#endif  // TARN_DBACCESS_TARNDBACOMMAND_H_
