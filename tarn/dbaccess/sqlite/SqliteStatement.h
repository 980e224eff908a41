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

// Ends a use of a statement kept for reuse: reset, so that it holds no lock
// between uses, and without the values bound, which may be gone by then.
class StatementUse {
  public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

  private:
    sqlite3_stmt* m_statement;
};

struct BlobCloser {
    void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
};
using BlobHandle = std::unique_ptr<sqlite3_blob, BlobCloser>;

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITESTATEMENT_H_
