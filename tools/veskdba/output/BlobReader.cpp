/*
 * Hands out one column value piece by piece from the library's stream, counting what was delivered
 * against the length announced at opening. Reading ends at that length, and a stream that falls
 * short of it is an error.
 */
#include "output/BlobReader.h"

#include <algorithm>
#include <limits>

#include "ToolError.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"

namespace veskdba {

BlobReader::BlobReader(CVeskDBARowset1& rowset, unsigned long column, const std::string& where)
    : m_where(where) {
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    if (!rowset.GetBLOBColumn(column, stream, isNull, m_length)) {
        ThrowFailure("cannot read " + where, {&rowset, rowset.GetTarnDBARowset()});
    }
    m_stream = Ref<ISequentialStream>(stream);  // null for a NULL value
    m_encrypted = ColumnEncoding(rowset, column) == CVeskDBARowset1::EncodeEA;
}

// The stream stops at the length it announced: the library's decryption
// delivers exactly that many bytes or fails.
size_t BlobReader::Read(unsigned char* buffer, size_t capacity) {
    // A NULL value and a finished one both give 0.
    if (!m_stream || m_delivered == m_length) return 0;
    // With 10000 bytes announced and 8192 delivered, a capacity of 4096 asks for 1808. The
    // capacity must not be 0 while bytes remain, since a count of 0 is taken as a failure below.
    const ULONG want = static_cast<ULONG>(std::min<unsigned long>(
        {capacity, m_length - m_delivered, std::numeric_limits<ULONG>::max()}));
    ULONG count = 0;
    const HRESULT result = m_stream->Read(buffer, want, &count);
    if ((result != S_OK && result != S_FALSE) || count > want || count == 0) Fail();
    m_delivered += count;
    return count;
}

void BlobReader::Fail() const {
    if (m_encrypted) {
        throw ToolError("cannot decrypt " + m_where +
                        ": it was stored under another key, or the stored value is damaged");
    }
    throw ToolError("cannot read " + m_where + ": its stored bytes could not be read in full");
}

}  // namespace veskdba
