#include "tarn/dbaccess/sqlite/SqliteDatabase.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/sqlite/SqliteConnection.h"

namespace tarn::dbaccess {

namespace {

bool IsPrivateMemoryName(const char* dataSource) {
    return std::strcmp(dataSource, ":memory:") == 0 ||
           std::strcmp(dataSource, "file::memory:") == 0;
}

// SQLite gives every connection to ":memory:" a database of its own; a memdb
// name starting with '/' is one database for every connection that opens it.
std::string UniqueMemoryDatabaseName() {
    static std::atomic<unsigned long> counter{0};
    return "file:/tarn-memory-" + std::to_string(static_cast<long>(getpid())) + "-" +
           std::to_string(++counter) + "?vfs=memdb";
}

bool IsUri(const std::string& filename) { return filename.compare(0, 5, "file:") == 0; }

}  // namespace

SqliteDatabase::~SqliteDatabase() = default;

Status SqliteDatabase::Open(const char* dataSource, std::shared_ptr<Database>& database) {
    // SQLite would give every session a temporary database of its own.
    if (!*dataSource) return TARN_DBA_ERROR(message::kNoDataSource, nullptr);
    std::shared_ptr<SqliteDatabase> opened(new SqliteDatabase());
    if (IsPrivateMemoryName(dataSource)) {
        opened->m_filename = UniqueMemoryDatabaseName();
    } else {
        Cp932Converter converter;
        if (!converter.Open() ||
            !converter.ToUtf8(dataSource, std::strlen(dataSource), opened->m_filename)) {
            return TARN_DBA_ERROR(message::kTextNotConvertible, nullptr);
        }
    }
    TARN_DBA_RETURN_IF_ERROR(SqliteConnection::Open(opened->m_filename, opened->m_first));
    // Reading the schema fails now on a file that is not a database.
    TARN_DBA_RETURN_IF_ERROR(opened->m_first->Run("PRAGMA schema_version"));
    if (!IsUri(opened->m_filename)) {
        // Sessions open the same file even if the working directory changes.
        const char* absolute = sqlite3_db_filename(opened->m_first->handle(), "main");
        if (absolute && *absolute) opened->m_filename = absolute;
    }
    database = std::move(opened);
    return Status();
}

Status SqliteDatabase::Connect(std::shared_ptr<Connection>& connection) {
    std::shared_ptr<SqliteConnection> opened;
    TARN_DBA_RETURN_IF_ERROR(SqliteConnection::Open(m_filename, opened));
    connection = std::move(opened);
    return Status();
}

}  // namespace tarn::dbaccess
