// Reports of SQLite's failures: the database's message in code page 932 and
// the name of the primary result code ("SQLITE_CONSTRAINT").
#ifndef TARN_DBACCESS_SQLITE_SQLITEERRORS_H_
#define TARN_DBACCESS_SQLITE_SQLITEERRORS_H_

#include <sqlite3.h>

#include "tarn/dbaccess/Status.h"

namespace tarn::dbaccess {

class Cp932Converter;

const char* ResultCodeName(int resultCode);

// `db` may be null (then SQLite's text for the code serves).
Status SqliteError(const char* sourcePath, long line, sqlite3* db, int resultCode,
                   Cp932Converter& converter);

// A value or statement longer than the `limit` bytes that SQLite takes. SQLite
// refuses it with SQLITE_TOOBIG, on a bind often without a message of its own.
Status ValueTooLargeError(const char* sourcePath, long line, int limit);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITEERRORS_H_
