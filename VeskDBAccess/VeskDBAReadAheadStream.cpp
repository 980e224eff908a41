#include "VeskDBAccess/VeskDBAReadAheadStream.h"

#include <algorithm>
#include <cstring>

CVeskDBAReadAheadStream::CVeskDBAReadAheadStream(ISequentialStream* source, ULONG length)
    : m_pSource(source), m_length(length), m_pChunk(new unsigned char[kChunkLength + 1]) {
    m_pSource->AddRef();
}

CVeskDBAReadAheadStream::~CVeskDBAReadAheadStream() { m_pSource->Release(); }

HRESULT CVeskDBAReadAheadStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

HRESULT CVeskDBAReadAheadStream::ReadFirstChunk() {
    if (m_sourceRead == 0 && !m_endChecked && SUCCEEDED(m_failure)) m_failure = Refill();
    return m_failure;
}

HRESULT CVeskDBAReadAheadStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr) return STG_E_INVALIDPOINTER;
    auto* out = static_cast<unsigned char*>(pv);
    ULONG delivered = 0;
    while (delivered < cb && SUCCEEDED(m_failure)) {
        if (m_chunkPosition == m_chunkLength) {
            m_failure = Refill();
            if (FAILED(m_failure) || m_chunkLength == 0) break;
        }
        const ULONG part = std::min(cb - delivered, m_chunkLength - m_chunkPosition);
        std::memcpy(out + delivered, m_pChunk.get() + m_chunkPosition, part);
        delivered += part;
        m_chunkPosition += part;
    }
    if (FAILED(m_failure)) return m_failure;
    if (pcbRead != nullptr) *pcbRead = delivered;
    return S_OK;
}

// Reads until the chunk is full or the source delivers nothing; a source that
// claims more than it was asked for is not believed.
HRESULT CVeskDBAReadAheadStream::Refill() {
    m_chunkLength = 0;
    m_chunkPosition = 0;
    if (m_endChecked) return S_OK;
    const ULONG remaining = m_length - m_sourceRead;
    const ULONG expected = std::min(remaining, kChunkLength);
    const ULONG want = expected + (remaining <= kChunkLength ? 1 : 0);
    ULONG got = 0;
    while (got < want) {
        ULONG count = 0;
        const HRESULT hr = m_pSource->Read(m_pChunk.get() + got, want - got, &count);
        if (FAILED(hr)) return hr;
        if (count == 0) break;
        got += std::min(count, want - got);
    }
    if (got != expected) return kLengthMismatch;
    m_chunkLength = got;
    m_sourceRead += got;
    m_endChecked = m_sourceRead == m_length;
    return S_OK;
}
