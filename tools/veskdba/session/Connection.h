// An open database for one command: the data source, opened with the command's
// key pair, and one session on it.
#ifndef TOOLS_VESKDBA_CONNECTION_H_
#define TOOLS_VESKDBA_CONNECTION_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "Ref.h"
#include "ToolError.h"

namespace veskdba {

// Where the data lives, in the library's code page 932.
struct ConnectionTarget {
    std::string provider;
    std::string dataSource;
};

// True for the provider name PostgreSQL, in any letter case.
bool IsPostgreSQLProvider(const std::string& provider);
bool IsPostgreSQL(const ConnectionTarget& target);

class Connection {
  public:
    // Throws ToolError when the database cannot be opened.
    Connection(const ConnectionTarget& target, const CVeskDBAEncryptionKey& key);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ConnectionTarget& Target() const { return m_target; }

    // Each throws ToolError with `what` and the failing objects' records.
    void Execute(const std::string& sql, const std::string& what);
    Ref<CVeskDBARowset1> OpenRowset(const std::string& source, int mode, const std::string& what);
    // The read-only rowset of `statement`, or none where the library tells
    // that it returns no rows (an UPDATE, a PRAGMA that writes).
    Ref<CVeskDBARowset1> OpenRowsIfAny(const std::string& statement, const std::string& what);
    void StartTransaction();
    void Commit();
    // Never throws: it runs while another failure is being reported. Gives
    // the rollback's own failure, if any.
    std::optional<ToolError> Rollback();

  private:
    // When the server asks a password that was not found, asks it on the
    // terminal as psql does and opens with it; false when it does not ask, no
    // terminal answers, or the open fails again.
    bool OpenWithTypedPassword(const CVeskDBAEncryptionKey& key);

    const ConnectionTarget m_target;
    Ref<CVeskDBADataSource1> m_dataSource;
    Ref<CVeskDBASession1> m_session;
};

// The target as a message names it: the file, or for PostgreSQL the data
// source without any password; with the provider.
std::string ShownTarget(const ConnectionTarget& target);

// SELECT COUNT(*) of `table` (code page 932). Throws ToolError.
unsigned long long CountRows(Connection& connection, const std::string& table);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_CONNECTION_H_
