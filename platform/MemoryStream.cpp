/*
 * Keeps a stream's content in one byte vector with a single position that Read, Write and Seek
 * share. The position may lie past the end: Read then yields nothing, and the next Write of at
 * least one byte fills the gap with zeros. Positions stay within kMaxSize, which lets Seek
 * calculate in signed 64-bit numbers. Allocation failures are caught here and become a null
 * pointer or STG_E_MEDIUMFULL.
 */
#include "platform/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Streams are addressed by ULONG counts but sized in 64 bits; this bound keeps
// every size representable as a std::size_t and a signed seek offset.
constexpr unsigned long long kMaxSize = 0x7FFFFFFFFFFFFFFFULL;

}  // namespace

IStream* CMemoryStream::Create(const BYTE* data, UINT length) {
    CMemoryStream* stream = new (std::nothrow) CMemoryStream();
    if (!stream) return nullptr;
    try {
        // The nothrow new covers only the object; the vector's own allocation throws, so the copy
        // needs the catch.
        if (data) stream->m_bytes.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

CMemoryStream::~CMemoryStream() = default;

HRESULT CMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // With 10 bytes and the position at 12 the plain difference would wrap to a huge unsigned
    // number; the test makes it 0.
    const std::size_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    const std::size_t count = std::min<std::size_t>(cb, available);
    if (count > 0) std::memcpy(pv, m_bytes.data() + m_position, count);
    m_position += count;
    if (pcbRead) *pcbRead = static_cast<ULONG>(count);
    return S_OK;
}

HRESULT CMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    if (m_position > kMaxSize - cb) return STG_E_MEDIUMFULL;
    try {
        // Grows before copying, so a failure leaves content and position as they were. With 4
        // bytes, position 6 and cb 3, the size becomes 9 and bytes 4 and 5 are zero.
        if (m_bytes.size() < m_position + cb) m_bytes.resize(m_position + cb);
    } catch (const std::exception&) {  // bad_alloc or length_error
        return STG_E_MEDIUMFULL;
    }
    std::memcpy(m_bytes.data() + m_position, pv, cb);
    m_position += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT CMemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    long long base;
    switch (origin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = static_cast<long long>(m_position);
            break;
        case STREAM_SEEK_END:
            base = static_cast<long long>(m_bytes.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    // base is at most kMaxSize, so only a positive move can overflow.
    if (move.QuadPart > 0 && base > static_cast<long long>(kMaxSize) - move.QuadPart) {
        return STG_E_INVALIDFUNCTION;
    }
    const long long target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    m_position = static_cast<std::size_t>(target);
    if (newPosition) newPosition->QuadPart = static_cast<unsigned long long>(target);
    return S_OK;
}

HRESULT CMemoryStream::SetSize(ULARGE_INTEGER newSize) {
    if (newSize.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
    try {
        // The position stays put, so shrinking may leave it past the end.
        m_bytes.resize(static_cast<std::size_t>(newSize.QuadPart));
    } catch (const std::exception&) {  // bad_alloc or length_error
        return STG_E_MEDIUMFULL;
    }
    return S_OK;
}

HRESULT CMemoryStream::Commit(DWORD) { return S_OK; }

HRESULT CMemoryStream::Stat(STATSTG* stat, DWORD) {
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = m_bytes.size();
    stat->grfMode = STGM_READWRITE;
    return S_OK;
}
