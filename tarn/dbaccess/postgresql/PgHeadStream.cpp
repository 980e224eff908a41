/*
 * Serves a value from its first bytes, held in memory, and queries the server only when a read
 * goes past them. OpenRest then brings the server's stream to the reader's position, and m_rest
 * answers all later reads. A failure sets m_failed, which makes every later read of one or more
 * bytes fail too.
 */
#include "tarn/dbaccess/postgresql/PgHeadStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tarn/dbaccess/postgresql/PgBlobStream.h"
#include "tarn/dbaccess/postgresql/PgParameters.h"

namespace tarn::dbaccess {

PgHeadStream* PgHeadStream::Create(std::shared_ptr<PgConnection> connection,
                                   std::shared_ptr<const std::string> query,
                                   std::vector<std::string> keyValues, std::string head,
                                   unsigned long length) {
    PgHeadStream* stream = new (std::nothrow) PgHeadStream;
    if (!stream) return nullptr;
    stream->m_connection = std::move(connection);
    stream->m_query = std::move(query);
    stream->m_keyValues = std::move(keyValues);
    stream->m_head = std::move(head);
    stream->m_length = length;
    return stream;
}

PgHeadStream::~PgHeadStream() {
    if (m_rest) m_rest->Release();
}

HRESULT PgHeadStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    if (m_failed) return STG_E_READFAULT;
    // Only a read that fits whole is served here. With a head of 100 bytes and the position at 80,
    // 20 bytes come from memory, but 21 open the rest and come entirely from it.
    if (!m_rest && m_position + cb <= m_head.size()) {
        std::memcpy(pv, m_head.data() + m_position, cb);
        m_position += cb;
        if (pcbRead) *pcbRead = cb;
        return S_OK;
    }
    if (!m_rest && !OpenRest()) {
        // OpenRest can fail with m_rest already set and at the wrong position; the flag keeps
        // later reads away from it.
        m_failed = true;
        return STG_E_READFAULT;
    }
    ULONG got = 0;
    const HRESULT hr = m_rest->Read(pv, cb, &got);
    m_position += got;
    if (pcbRead) *pcbRead = got;
    if (FAILED(hr)) m_failed = true;
    return hr;
}

bool PgHeadStream::OpenRest() {
    PgParameters parameters;
    for (const std::string& value : m_keyValues) parameters.AddText(value.c_str());
    bool isNull = true;
    unsigned long length = 0;
    if (!PgBlobStream::Open(m_connection, *m_query, parameters, &m_rest, isNull, length).ok() ||
        isNull || length != m_length) {
        return false;
    }
    // Until m_rest is open the position never passes the head's end, so the comparison stays
    // within m_head. Reading these bytes again also moves m_rest to where the reader stands.
    const auto given = static_cast<ULONG>(m_position);
    std::string again(given, '\0');
    ULONG got = 0;
    return SUCCEEDED(m_rest->Read(again.data(), given, &got)) && got == given &&
           std::memcmp(again.data(), m_head.data(), given) == 0;
}

HRESULT PgHeadStream::Write(const void*, ULONG, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
}

}  // namespace tarn::dbaccess
