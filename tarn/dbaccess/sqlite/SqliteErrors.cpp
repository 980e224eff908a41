/*
 * Turns an SQLite result code into a Status that carries a message and the code's symbolic name.
 * SqliteError hands oversized values to ValueTooLargeError, which words its own message from the
 * limit in force.
 */
#include "tarn/dbaccess/sqlite/SqliteErrors.h"

#include <cstdio>

#include "tarn/dbaccess/Cp932Converter.h"
#include "tarn/dbaccess/Messages.h"

namespace tarn::dbaccess {

const char* ResultCodeName(int resultCode) {
    // Indexed by the primary code itself, so the order must follow SQLite's numbering from 0 to
    // 28.
    static const char* const kNames[] = {
        "SQLITE_OK",       "SQLITE_ERROR",     "SQLITE_INTERNAL", "SQLITE_PERM",
        "SQLITE_ABORT",    "SQLITE_BUSY",      "SQLITE_LOCKED",   "SQLITE_NOMEM",
        "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR",    "SQLITE_CORRUPT",
        "SQLITE_NOTFOUND", "SQLITE_FULL",      "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
        "SQLITE_EMPTY",    "SQLITE_SCHEMA",    "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS",    "SQLITE_AUTH",
        "SQLITE_FORMAT",   "SQLITE_RANGE",     "SQLITE_NOTADB",   "SQLITE_NOTICE",
        "SQLITE_WARNING",
    };
    // The low byte of an extended code is its primary code: 2067 (SQLITE_CONSTRAINT_UNIQUE) gives
    // 19, SQLITE_CONSTRAINT.
    const int primary = resultCode & 0xFF;
    if (primary == SQLITE_ROW) return "SQLITE_ROW";
    if (primary == SQLITE_DONE) return "SQLITE_DONE";
    if (primary >= 0 && primary < static_cast<int>(sizeof kNames / sizeof kNames[0])) {
        return kNames[primary];
    }
    return "SQLITE_ERROR";
}

Status SqliteError(const char* sourcePath, long line, sqlite3* db, int resultCode,
                   Cp932Converter& converter) {
    if (db && (resultCode & 0xFF) == SQLITE_TOOBIG) {
        // Passing -1 reads the limit without changing it.
        return ValueTooLargeError(sourcePath, line, sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
    }
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode);
    return Status::Error(sourcePath, line, converter.ToCp932ForMessage(text),
                         ResultCodeName(resultCode));
}

Status ValueTooLargeError(const char* sourcePath, long line, int limit) {
    // sizeof counts the format and its terminator; the 16 spare bytes hold the number, at most 11
    // characters for a 32-bit int.
    char text[sizeof message::kValueTooLarge + 16];
    std::snprintf(text, sizeof text, message::kValueTooLarge, limit);
    return Status::Error(sourcePath, line, text, ResultCodeName(SQLITE_TOOBIG));
}

}  // namespace tarn::dbaccess
