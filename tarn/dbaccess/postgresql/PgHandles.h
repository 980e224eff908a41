// Owning handles of libpq objects.
#ifndef TARN_DBACCESS_POSTGRESQL_PGHANDLES_H_
#define TARN_DBACCESS_POSTGRESQL_PGHANDLES_H_

#include <libpq-fe.h>

#include <memory>

namespace tarn::dbaccess {

// libpq wants PQfinish even for a connection that failed to open, so the handle should own it from
// the start.
struct PgConnFinisher {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConnHandle = std::unique_ptr<PGconn, PgConnFinisher>;

// Strings from PQgetvalue point into the result and end with it.
struct PgResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResultHandle = std::unique_ptr<PGresult, PgResultClearer>;

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGHANDLES_H_
