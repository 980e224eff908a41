// Owning handles of SQLite objects.
#ifndef TARN_DBACCESS_SQLITE_SQLITESTATEMENT_H_
#define TARN_DBACCESS_SQLITE_SQLITESTATEMENT_H_

#include <sqlite3.h>

#include <memory>

namespace tarn::dbaccess {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct BlobCloser {
    void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};
using BlobHandle = std::unique_ptr<sqlite3_blob, BlobCloser>;

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITESTATEMENT_H_
