// The libpq side of the PostgreSQL benchmarks: the server that
// bench/run-postgresql.sh names, connections made as the backend makes its
// own, and statements that must succeed.
#ifndef BENCH_PGBENCHCONNECTION_H_
#define BENCH_PGBENCHCONNECTION_H_

#include <libpq-fe.h>

#include <cstdlib>
#include <string>

#include "BenchSupport.h"

namespace bench {

// The libpq connection string in VESKDBA_BENCH_POSTGRESQL.
inline std::string PgConninfo() {
    const char* conninfo = std::getenv("VESKDBA_BENCH_POSTGRESQL");
    Check(conninfo != nullptr && *conninfo != '\0', "VESKDBA_BENCH_POSTGRESQL");
    return conninfo;
}

// A libpq connection as the backend makes one: UTF-8 text, ISO dates, doubles
// that read back exactly.
inline PGconn* PgConnect(const std::string& conninfo) {
    const char* keywords[] = {"dbname", "client_encoding", nullptr};
    const char* values[] = {conninfo.c_str(), "UTF8", nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
    Check(PQstatus(connection) == CONNECTION_OK, "connect");
    PGresult* set = PQexec(connection,
                           "SELECT set_config('DateStyle', 'ISO, YMD', false), "
                           "set_config('extra_float_digits', '3', false)");
    Check(PQresultStatus(set) == PGRES_TUPLES_OK, "session settings");
    PQclear(set);
    return connection;
}

inline void PgRun(PGconn* connection, const char* sql) {
    PGresult* result = PQexec(connection, sql);
    const ExecStatusType status = PQresultStatus(result);
    Check(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK, sql);
    PQclear(result);
}

}  // namespace bench

#endif  // BENCH_PGBENCHCONNECTION_H_
