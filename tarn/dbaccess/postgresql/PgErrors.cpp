/*
 * Turns libpq's failures into a Status with a message and an SQLSTATE. Both are sought in the
 * result first, and the connection's state and message fill in what it lacks.
 */
#include "tarn/dbaccess/postgresql/PgErrors.h"

#include <cstdio>
#include <string>

#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/Messages.h"

namespace tarn::dbaccess {

// A code taken from the result points into it, so it must be used before the result is cleared.
// Without one, a bad connection gives 08006 and anything else XX000.
const char* SqlStateOf(PGconn* conn, const PGresult* result) {
    const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (code && *code) return code;
    return PQstatus(conn) == CONNECTION_BAD ? sqlstate::kConnectionFailure
                                            : sqlstate::kInternalError;
}

std::string PgConnectionMessage(PGconn* conn, Cp932Converter& converter, const PGresult* result) {
    // A result of the server's own carries its code; libpq's say less.
    const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string text = code && *code ? PQresultErrorMessage(result)
                       : conn        ? PQerrorMessage(conn)
                                     : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return converter.ToCp932ForMessage(text.c_str());
}

Status PgError(const char* sourcePath, long line, PGconn* conn, const PGresult* result,
               Cp932Converter& converter) {
    // The primary message alone, as SQLite gives its: no "ERROR:" and no detail lines.
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    // The result is not passed on here, so the fallback is the connection's own message.
    std::string message =
        primary ? converter.ToCp932ForMessage(primary) : PgConnectionMessage(conn, converter);
    return Status::Error(sourcePath, line, std::move(message), SqlStateOf(conn, result));
}

Status PgValueTooLargeError(const char* sourcePath, long line, unsigned long limit) {
    // The 16 bytes beyond the format leave room for the number, at most 11 characters for a 32-bit
    // int with its sign.
    char text[sizeof message::kValueTooLarge + 16];
    std::snprintf(text, sizeof text, message::kValueTooLarge, static_cast<int>(limit));
    return Status::Error(sourcePath, line, text, sqlstate::kProgramLimitExceeded);
}

}  // namespace tarn::dbaccess
