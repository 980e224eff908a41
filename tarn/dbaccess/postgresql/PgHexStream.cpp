#include "tarn/dbaccess/postgresql/PgHexStream.h"

#include <algorithm>
#include <new>

#include "tarn/dbaccess/postgresql/PgByteaText.h"

namespace tarn::dbaccess {

PgHexStream* PgHexStream::Create(const char* digits, std::size_t count) {
    PgHexStream* stream = new (std::nothrow) PgHexStream;
    if (!stream) return nullptr;
    try {
        stream->m_digits.assign(digits, count);
    } catch (const std::bad_alloc&) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

HRESULT PgHexStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    const std::size_t length = m_digits.size() / 2;
    const std::size_t count = std::min<std::size_t>(cb, length - m_position);
    if (!DecodeHexDigits(m_digits.data() + 2 * m_position, count, static_cast<char*>(pv))) {
        return STG_E_READFAULT;
    }
    m_position += count;
    if (pcbRead) *pcbRead = static_cast<ULONG>(count);
    return count < cb ? S_FALSE : S_OK;
}

HRESULT PgHexStream::Write(const void*, ULONG, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
}

}  // namespace tarn::dbaccess
