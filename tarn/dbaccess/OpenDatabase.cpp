/*
 * Picks the backend by provider name and hands over to that backend's own Open, whose Status goes
 * back to the caller unchanged.
 */
#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/Database.h"
#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/postgresql/PgDatabase.h"
#include "tarn/dbaccess/sqlite/SqliteDatabase.h"

namespace tarn::dbaccess {

// user and password serve the server backend; SQLite has no use for them.
Status OpenDatabase(const char* provider, const char* dataSource, const char* user,
                    const char* password, std::shared_ptr<Database>& database) {
    // Refused before the provider name is compared. A null user or password is not checked here
    // but passed on to PgDatabase as it is.
    if (!provider || !dataSource) return TARN_DBA_ERROR(message::kNullArgument, nullptr);
    if (EqualsIgnoringAsciiCase(provider, "SQLite")) {
        return SqliteDatabase::Open(dataSource, database);
    }
    if (EqualsIgnoringAsciiCase(provider, "PostgreSQL")) {
        return PgDatabase::Open(dataSource, user, password, database);
    }
    return TARN_DBA_ERROR(message::kUnknownProvider, nullptr);
}

}  // namespace tarn::dbaccess
