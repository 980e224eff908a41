// A read-only ISequentialStream over one bytea value, read in chunks from a
// server-side cursor of its own. The cursor's one query reads the row in the
// snapshot of its declaration, with the session's own writes made before it:
// the stream gives one version of the value from the first byte to the last.
// The cursor lives in its connection's transaction (see PgConnection); when
// that must end first, the chunks not yet read go to a temporary file of the
// client and are read from there, so the stream keeps giving the same
// version whatever the session runs or commits meanwhile. The stream keeps
// its connection open for as long as it lives.
#ifndef TARN_DBACCESS_POSTGRESQL_PGBLOBSTREAM_H_
#define TARN_DBACCESS_POSTGRESQL_PGBLOBSTREAM_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/SequentialStreamBase.h"
#include "tarn/dbaccess/Status.h"
#include "tarn/dbaccess/postgresql/PgHandles.h"
#include "tarn/dbaccess/postgresql/PgParameters.h"
#include "tarn/dbaccess/postgresql/PgServerReader.h"

namespace tarn::dbaccess {

class PgConnection;

class PgBlobStream final : public CSequentialStreamBase, private PgServerReader {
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

    void Detach() override;
    void Abandon() override;

    // The chunk from byte `start` on, into `row`.
    Status FetchChunk(unsigned long start, PgResultHandle& row);
    // The bytes from m_position on: the next chunk, from the server or the
    // spill file.
    Status NextPiece();
    void CloseCursor();

    std::shared_ptr<PgConnection> m_connection;
    std::string m_name;  // of the server's cursor
    bool m_declared = false;
    PgResultHandle m_chunk;         // the row of the server's chunk in m_piece
    std::vector<char> m_spilled;    // the spill file's bytes in m_piece
    const char* m_piece = nullptr;  // the bytes from m_pieceStart to m_pieceEnd
    unsigned long m_pieceStart = 0;
    unsigned long m_pieceEnd = 0;
    unsigned long m_length = 0;
    unsigned long m_position = 0;
    // The bytes after the server's last chunk once the stream detached, with
    // the failure of the detach if it failed.
    std::FILE* m_spillFile = nullptr;
    bool m_detached = false;
    Status m_detachFailure;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGBLOBSTREAM_H_
