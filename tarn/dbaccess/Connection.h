// A backend's connection: one session's transaction scope.
#ifndef TARN_DBACCESS_CONNECTION_H_
#define TARN_DBACCESS_CONNECTION_H_

#include <memory>

#include "tarn/dbaccess/Status.h"

namespace tarn::dbaccess {

class BoundParameters;
class Cp932Converter;
class Cursor;

class Connection {
  public:
    virtual ~Connection() = default;

    virtual Status StartTransaction() = 0;
    virtual Status Commit() = 0;
    virtual Status Rollback() = 0;

    // One statement in code page 932; timeoutSeconds 0 for no limit.
    virtual Status Execute(const char* sql, unsigned long timeoutSeconds) = 0;
    // source: a table name or a SELECT, in code page 932; maxRows 0 for all;
    // `parameters`: the values of the SELECT's placeholders, or none.
    virtual Status OpenCursor(const char* source, bool updatable, unsigned long maxRows,
                              const BoundParameters& parameters,
                              std::unique_ptr<Cursor>& cursor) = 0;

    // Between the interface's code page 932 and the database's text.
    virtual Cp932Converter& converter() = 0;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_CONNECTION_H_
