/*
 * Serves small reads from a buffered chunk and goes back to the source only when the chunk is used
 * up.
 */
#include "VeskDBAccess/VeskDBAReadAheadStream.h"

#include <algorithm>
#include <cstring>

CVeskDBAReadAheadStream::CVeskDBAReadAheadStream(ISequentialStream* source)
    : m_pSource(source), m_pChunk(new unsigned char[kChunkLength]) {
    m_pSource->AddRef();
}

CVeskDBAReadAheadStream::~CVeskDBAReadAheadStream() { m_pSource->Release(); }

HRESULT CVeskDBAReadAheadStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT CVeskDBAReadAheadStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    auto* out = static_cast<unsigned char*>(pv);
    ULONG delivered = 0;
    HRESULT sourceResult = S_OK;
    while (delivered < cb) {
        // With 1023-byte requests and a full chunk of 65536, 64 requests take 65472 bytes; the
        // next takes the last 64, refills, and takes 959 more.
        if (m_chunkPosition == m_chunkLength) {
            ULONG count = 0;
            sourceResult = m_pSource->Read(m_pChunk.get(), kChunkLength, &count);
            m_chunkLength =
                std::min(count, kChunkLength);  // a source that claims more is not believed
            m_chunkPosition = 0;
            // Only a count of zero ends the loop; a short read from the source does not.
            if (m_chunkLength == 0) break;
        }
        const ULONG part = std::min(cb - delivered, m_chunkLength - m_chunkPosition);
        std::memcpy(out + delivered, m_pChunk.get() + m_chunkPosition, part);
        delivered += part;
        m_chunkPosition += part;
    }
    if (pcbRead != nullptr) *pcbRead = delivered;
    // If bytes were delivered before the source ended or failed, its result is dropped here and
    // the next call asks it again.
    return delivered > 0 ? S_OK : sourceResult;
}
