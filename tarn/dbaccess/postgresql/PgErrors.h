// Reports of PostgreSQL's failures: the server's or libpq's message in code
// page 932 and the SQLSTATE.
#ifndef TARN_DBACCESS_POSTGRESQL_PGERRORS_H_
#define TARN_DBACCESS_POSTGRESQL_PGERRORS_H_

#include <libpq-fe.h>

#include "tarn/dbaccess/Status.h"

namespace tarn::dbaccess {

class Cp932Converter;

namespace sqlstate {
inline constexpr char kUnableToConnect[] = "08001";
inline constexpr char kConnectionFailure[] = "08006";
inline constexpr char kTransactionResolutionUnknown[] = "08007";
inline constexpr char kFeatureNotSupported[] = "0A000";
inline constexpr char kActiveTransaction[] = "25001";
inline constexpr char kNoActiveTransaction[] = "25P01";
inline constexpr char kInFailedTransaction[] = "25P02";
inline constexpr char kInvalidCursorName[] = "34000";
inline constexpr char kUndefinedTable[] = "42P01";
inline constexpr char kOutOfMemory[] = "53200";
inline constexpr char kProgramLimitExceeded[] = "54000";
inline constexpr char kQueryCanceled[] = "57014";
inline constexpr char kIoError[] = "58030";
inline constexpr char kInternalError[] = "XX000";
}  // namespace sqlstate

// The SQLSTATE of a failed `result`; libpq's own failures (a lost
// connection, no memory) have none and get one that says so.
const char* SqlStateOf(PGconn* conn, const PGresult* result);

// `result` may be null (libpq made none); then the connection's message serves.
Status PgError(const char* sourcePath, long line, PGconn* conn, const PGresult* result,
               Cp932Converter& converter);

// A value longer than the server stores, refused before any of it is sent.
Status PgValueTooLargeError(const char* sourcePath, long line, unsigned long limit);

// libpq's message without its closing line break, in code page 932: that of
// `result` where the server sent it (in a pipeline its last words before it
// closed the connection), else the connection's.
std::string PgConnectionMessage(PGconn* conn, Cp932Converter& converter,
                                const PGresult* result = nullptr);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGERRORS_H_
