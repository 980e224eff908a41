/*
 * Streams one stored value out of a server-side cursor, chunk by chunk. Open declares the cursor
 * and fetches the first row, which settles whether the value is NULL and how long it is. Read
 * copies from the chunk held and calls FetchChunk when m_position reaches m_chunkEnd. The cursor
 * is closed once its last chunk is no longer needed from the server, or on destruction if reading
 * stops earlier.
 */
#include "tarn/dbaccess/postgresql/PgBlobStream.h"

#include <algorithm>
#include <cstring>

#include "tarn/dbaccess/Messages.h"
#include "tarn/dbaccess/postgresql/PgConnection.h"

namespace tarn::dbaccess {

namespace {

enum : int { kLengthField = 0, kOffsetField = 1, kChunkField = 2 };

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

PgBlobStream::~PgBlobStream() { CloseCursor(); }

Status PgBlobStream::Open(std::shared_ptr<PgConnection> connection, const std::string& query,
                          const PgParameters& parameters, ISequentialStream** stream, bool& isNull,
                          unsigned long& length) {
    PgBlobStream* opened = new PgBlobStream(connection);
    // Released on every failure; closes the cursor when there is one.
    std::unique_ptr<PgBlobStream, void (*)(PgBlobStream*)> owned(
        opened, [](PgBlobStream* s) { s->Release(); });
    opened->m_name = connection->NewCursorName();
    PgResultHandle ignored;
    TARN_DBA_RETURN_IF_ERROR(
        connection->Run("DECLARE " + opened->m_name + " NO SCROLL CURSOR WITH HOLD FOR " + query,
                        parameters, ignored));
    // Set only once DECLARE has succeeded, so that CloseCursor sends no CLOSE for a cursor that
    // does not exist, and before the first fetch, whose failure must close it.
    opened->m_declared = true;
    TARN_DBA_RETURN_IF_ERROR(opened->FetchChunk());
    const PGresult* first = opened->m_chunk.get();
    isNull = PQgetisnull(first, 0, kLengthField) != 0;
    // `owned` is not released here, so returning drops the stream and closes the cursor.
    if (isNull) {
        *stream = nullptr;
        length = 0;
        return Status();
    }
    opened->m_length = ReadInt4(first, kLengthField);
    if (PQgetlength(first, 0, kChunkField) > static_cast<int>(opened->m_length)) {
        return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    opened->m_chunkEnd = static_cast<unsigned long>(PQgetlength(first, 0, kChunkField));
    // A value of one chunk is in client memory now; the cursor may go.
    if (opened->m_chunkEnd == opened->m_length) opened->CloseCursor();
    length = opened->m_length;
    *stream = owned.release();
    return Status();
}

// The next row must hold the bytes from the position on: a row out of order
// or short fails the read rather than giving other bytes.
Status PgBlobStream::FetchChunk() {
    m_chunk.reset();
    PgResultHandle row;
    TARN_DBA_RETURN_IF_ERROR(m_connection->Run("FETCH FORWARD 1 FROM " + m_name, PgParameters(),
                                               row, PgConnection::ResultFormat::kBinary));
    // No row at position 0 means that the query found nothing; later on it means that the value
    // ended early.
    if (PQntuples(row.get()) != 1) {
        return m_position == 0 ? TARN_DBA_ERROR(message::kRowNotFound, nullptr)
                               : TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    // Offsets count from 1: with 1000 bytes read, the next row must say 1001. A NULL length skips
    // the other tests so that Open can report a NULL value.
    if (PQnfields(row.get()) != 3 ||
        (!PQgetisnull(row.get(), 0, kLengthField) &&
         (PQgetisnull(row.get(), 0, kOffsetField) || PQgetisnull(row.get(), 0, kChunkField) ||
          ReadInt4(row.get(), kOffsetField) != m_position + 1))) {
        return TARN_DBA_ERROR(message::kStreamReadFailed, nullptr);
    }
    m_chunk = std::move(row);
    m_chunkStart = m_position;
    return Status();
}

void PgBlobStream::CloseCursor() {
    if (!m_declared) return;
    m_connection->CloseCursor(m_name);
    m_declared = false;
}

HRESULT PgBlobStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    while (done < cb && m_position < m_length) {
        if (m_position == m_chunkEnd) {
            if (!FetchChunk().ok()) return STG_E_READFAULT;
            const auto size =
                static_cast<unsigned long>(PQgetlength(m_chunk.get(), 0, kChunkField));
            // An empty chunk would keep the loop running without progress, and one too long would
            // pass the end of the value.
            if (size == 0 || size > m_length - m_position) return STG_E_READFAULT;
            m_chunkEnd = m_position + size;
        }
        // With chunks of 4 bytes, a first read of 6 takes 4, fetches, then takes 2 and leaves the
        // rest of that chunk for the next call.
        const auto count =
            static_cast<ULONG>(std::min<unsigned long>(cb - done, m_chunkEnd - m_position));
        std::memcpy(static_cast<char*>(pv) + done,
                    PQgetvalue(m_chunk.get(), 0, kChunkField) + (m_position - m_chunkStart), count);
        done += count;
        m_position += count;
        // Updated in each round, so a later STG_E_READFAULT still reports the bytes already
        // copied.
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
