// A read-only ISequentialStream over one stored value: a BLOB read in place
// through SQLite's incremental blob I/O, or bytes of its own. It keeps its
// connection open for as long as it lives.
#ifndef TARN_DBACCESS_SQLITE_SQLITEBLOBSTREAM_H_
#define TARN_DBACCESS_SQLITE_SQLITEBLOBSTREAM_H_

#include <memory>
#include <string>

#include "platform/SequentialStreamBase.h"
#include "tarn/dbaccess/sqlite/SqliteStatement.h"

namespace tarn::dbaccess {

class SqliteConnection;

class SqliteBlobStream final : public CSequentialStreamBase {
  public:
    // Each gives a stream with one reference for the caller.
    static ISequentialStream* OverBlob(std::shared_ptr<SqliteConnection> connection,
                                       BlobHandle blob);
    static ISequentialStream* OverBytes(std::string bytes);

    // Fewer bytes than asked for (S_FALSE) only at the end.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // STG_E_ACCESSDENIED

  private:
    SqliteBlobStream() = default;
    ~SqliteBlobStream() override;

    std::shared_ptr<SqliteConnection> m_connection;
    BlobHandle m_blob;  // closed before the connection lets go
    std::string m_bytes;
    unsigned long m_length = 0;
    unsigned long m_position = 0;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_SQLITEBLOBSTREAM_H_
