#include "tarn/dbaccess/postgresql/PgBlobStream.h"

#include <algorithm>
#include <cstring>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"

namespace tarn::dbaccess {

namespace {

enum : int { kLengthField = 0, kOffsetField = 1, kChunkField = 2 };

// The spill file is read back in pieces of the server's chunk size.
constexpr std::size_t kSpillPieceBytes = 1 << 20;

// An int4 in the server's binary form: big-endian.
unsigned long ReadInt4(const PGresult* result, int field) {
    // The cast before the shift by 24 keeps a high first byte out of an int's sign bit. The field
    // must not be NULL.
    const auto* bytes = reinterpret_cast<const unsigned char*>(PQgetvalue(result, 0, field));
    return (static_cast<unsigned long>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) |
           bytes[3];
}

}  // namespace

PgBlobStream::PgBlobStream(std::shared_ptr<PgConnection> connection)
    : m_connection(std::move(connection)) {}

PgBlobStream::~PgBlobStream() {
    CloseCursor();
    if (m_spillFile) std::fclose(m_spillFile);
}

Status PgBlobStream::Open(std::shared_ptr<PgConnection> connection, const std::string& query,
                          const PgParameters& parameters, ISequentialStream** stream, bool& isNull,
                          unsigned long& length) {
    PgBlobStream* opened = new PgBlobStream(connection);
    // Released on every failure; closes the cursor when there is one.
    std::unique_ptr<PgBlobStream, void (*)(PgBlobStream*)> owned(
        opened, [](PgBlobStream* s) { s->Release(); });
    opened->m_name = connection->NewCursorName();
    TARN_DBA_RETURN_IF_ERROR(connection->BeginRead(*opened));
    opened->m_declared = true;
    PgResultHandle ignored;
    TARN_DBA_RETURN_IF_ERROR(connection->Run(
        "DECLARE " + opened->m_name + " NO SCROLL CURSOR FOR " + query, parameters, ignored));
    TARN_DBA_RETURN_IF_ERROR(opened->FetchChunk(0, opened->m_chunk));
    const PGresult* first = opened->m_chunk.get();
    isNull = PQgetisnull(first, 0, kLengthField) != 0;
    if (isNull) {
        *stream = nullptr;
        length = 0;
        return Status();
    }
    opened->m_length = ReadInt4(first, kLengthField);
    if (PQgetlength(first, 0, kChunkField) > static_cast<int>(opened->m_length)) {
        return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    opened->m_piece = PQgetvalue(first, 0, kChunkField);
    opened->m_pieceEnd = static_cast<unsigned long>(PQgetlength(first, 0, kChunkField));
    // A value of one chunk is in client memory now; the cursor may go.
    if (opened->m_pieceEnd == opened->m_length) opened->CloseCursor();
    length = opened->m_length;
    *stream = owned.release();
    return Status();
}

// The next row must hold the bytes from `start` on: a row out of order or
// short fails the read rather than giving other bytes.
Status PgBlobStream::FetchChunk(unsigned long start, PgResultHandle& row) {
    row.reset();
    if (!m_declared) {
        return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    PgResultHandle fetched;
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run("FETCH FORWARD 1 FROM " + m_name, PgParameters(),
                                               fetched, PgConnection::ResultFormat::kBinary));
    if (PQntuples(fetched.get()) != 1) {
        return start == 0 ? TARN_DBA_ERROR(message::kRowNotFound, nullptr)
                          : TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    const PGresult* got = fetched.get();
    if (PQnfields(got) != 3 ||
        (!PQgetisnull(got, 0, kLengthField) &&
         (PQgetisnull(got, 0, kOffsetField) || PQgetisnull(got, 0, kChunkField) ||
          ReadInt4(got, kOffsetField) != start + 1))) {
        return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    if (start > 0) {
        const auto size = static_cast<unsigned long>(PQgetlength(got, 0, kChunkField));
        if (size == 0 || size > m_length - start) {
            return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
        }
    }
    row = std::move(fetched);
    return Status();
}

// The chunks from the end of the current piece on go to the spill file.
void PgBlobStream::Detach() {
    m_detached = true;
    m_spillFile = std::tmpfile();
    if (!m_spillFile) m_detachFailure = TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    for (unsigned long start = m_pieceEnd; m_detachFailure.ok() && start < m_length;) {
        PgResultHandle row;
        m_detachFailure = FetchChunk(start, row);
        if (!m_detachFailure.ok()) break;
        const auto size = static_cast<std::size_t>(PQgetlength(row.get(), 0, kChunkField));
        if (std::fwrite(PQgetvalue(row.get(), 0, kChunkField), size, 1, m_spillFile) != 1) {
            m_detachFailure = TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
        }
        start += static_cast<unsigned long>(size);
    }
    if (m_spillFile && (std::fflush(m_spillFile) != 0 || std::fseek(m_spillFile, 0, SEEK_SET))) {
        m_detachFailure = TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    CloseCursor();
}

void PgBlobStream::Abandon() { m_declared = false; }

void PgBlobStream::CloseCursor() {
    if (!m_declared) return;
    m_declared = false;
    m_connection->EndRead(*this, m_name);
}

Status PgBlobStream::NextPiece() {
    m_pieceStart = m_position;
    if (m_detached) {
        TARN_DBA_RETURN_IF_ERROR(std::move(m_detachFailure));
        m_chunk.reset();
        m_spilled.resize(std::min<std::size_t>(kSpillPieceBytes, m_length - m_position));
        if (std::fread(m_spilled.data(), m_spilled.size(), 1, m_spillFile) != 1) {
            return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
        }
        m_piece = m_spilled.data();
        m_pieceEnd = m_position + static_cast<unsigned long>(m_spilled.size());
        return Status();
    }
    TARN_DBA_RETURN_IF_ERROR(FetchChunk(m_position, m_chunk));
    m_piece = PQgetvalue(m_chunk.get(), 0, kChunkField);
    m_pieceEnd =
        m_position + static_cast<unsigned long>(PQgetlength(m_chunk.get(), 0, kChunkField));
    return Status();
}

HRESULT PgBlobStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    while (done < cb && m_position < m_length) {
        if (m_position == m_pieceEnd && !NextPiece().ok()) return STG_E_READFAULT;
        const auto count =
            static_cast<ULONG>(std::min<unsigned long>(cb - done, m_pieceEnd - m_position));
        std::memcpy(static_cast<char*>(pv) + done, m_piece + (m_position - m_pieceStart), count);
        done += count;
        m_position += count;
        if (pcbRead) *pcbRead = done;
    }
    // The server's resources go with the last byte.
    if (m_position == m_length) {
        m_chunk.reset();
        CloseCursor();
    }
    return done < cb ? S_FALSE : S_OK;
}

HRESULT PgBlobStream::Write(const void*, ULONG, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
}

}  // namespace tarn::dbaccess
