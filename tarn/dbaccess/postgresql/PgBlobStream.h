// A read-only ISequentialStream over one bytea value, read in chunks from a
// server-side cursor of its own (WITH HOLD, so that it outlives the
// transaction it was declared in). The cursor's one query reads the row in
// the snapshot of its declaration, with the session's own writes made before
// it: the stream gives one version of the value from the first byte to the
// last, whatever the session runs or commits meanwhile. Declared outside a
// transaction, the server copies the chunks into the cursor's storage at
// once. The stream keeps its connection open for as long as it lives.
#ifndef TARN_DBACCESS_POSTGRESQL_PGBLOBSTREAM_H_
#define TARN_DBACCESS_POSTGRESQL_PGBLOBSTREAM_H_

#include <memory>
#include <string>

#include "platform/SequentialStreamBase.h"
#include "tarn/dbaccess/Status.h"
#include "tarn/dbaccess/postgresql/PgHandles.h"
#include "tarn/dbaccess/postgresql/PgParameters.h"

namespace tarn::dbaccess {

class PgConnection;

class PgBlobStream final : public CSequentialStreamBase {
  public:
    // `query` gives, in the order of their offsets, the rows (octet_length of
    // the value, offset from 1, the chunk there) of one stored value; a NULL
    // gives one row of NULLs. `stream` receives one reference for the caller,
    // or null for a NULL.
    static Status Open(std::shared_ptr<PgConnection> connection, const std::string& query,
                       const PgParameters& parameters, ISequentialStream** stream, bool& isNull,
                       unsigned long& length);

    // Fewer bytes than asked for (S_FALSE) only at the end.
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;  // STG_E_ACCESSDENIED

  private:
    explicit PgBlobStream(std::shared_ptr<PgConnection> connection);
    ~PgBlobStream() override;

    Status FetchChunk();
    void CloseCursor();

    std::shared_ptr<PgConnection> m_connection;
    std::string m_name;  // of the server's cursor
    bool m_declared = false;
    PgResultHandle m_chunk;  // the row of the bytes from m_chunkStart on
    unsigned long m_chunkStart = 0;
    unsigned long m_chunkEnd = 0;
    unsigned long m_length = 0;
    unsigned long m_position = 0;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGBLOBSTREAM_H_
