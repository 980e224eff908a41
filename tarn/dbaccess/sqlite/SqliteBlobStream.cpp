/*
 * Hands out one value from front to back: a factory fixes its length and source, then each Read
 * copies from the blob handle if one is held, else from the string, and moves the shared position
 * on.
 */
#include "tarn/dbaccess/sqlite/SqliteBlobStream.h"

#include <algorithm>
#include <cstring>

#include "tarn/dbaccess/sqlite/SqliteConnection.h"

namespace tarn::dbaccess {

ISequentialStream* SqliteBlobStream::OverBlob(std::shared_ptr<SqliteConnection> connection,
                                              BlobHandle blob) {
    auto* stream = new SqliteBlobStream();
    // The length must be taken before the move below, which leaves `blob` empty.
    stream->m_length = static_cast<unsigned long>(sqlite3_blob_bytes(blob.get()));
    stream->m_connection = std::move(connection);
    stream->m_blob = std::move(blob);
    return stream;
}

ISequentialStream* SqliteBlobStream::OverBytes(std::string bytes) {
    auto* stream = new SqliteBlobStream();
    stream->m_length = bytes.size();
    stream->m_bytes = std::move(bytes);
    return stream;
}

SqliteBlobStream::~SqliteBlobStream() { m_blob.reset(); }

HRESULT SqliteBlobStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    // The position never passes the length, so the subtraction cannot wrap: with length 10,
    // position 8 and `cb` 4, this gives 2 and the call returns S_FALSE.
    const ULONG count = static_cast<ULONG>(std::min<unsigned long>(cb, m_length - m_position));
    if (count > 0) {
        if (m_blob) {
            // Offsets fit an int: SQLite's values are shorter than 2 GiB.
            if (sqlite3_blob_read(m_blob.get(), pv, static_cast<int>(count),
                                  static_cast<int>(m_position)) != SQLITE_OK) {
                // The position has not moved yet and `*pcbRead` is still 0.
                return STG_E_READFAULT;
            }
        } else {
            std::memcpy(pv, m_bytes.data() + m_position, count);
        }
    }
    m_position += count;
    if (pcbRead) *pcbRead = count;
    return count < cb ? S_FALSE : S_OK;
}

HRESULT SqliteBlobStream::Write(const void*, ULONG, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
}

}  // namespace tarn::dbaccess
