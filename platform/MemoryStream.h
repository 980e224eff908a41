// A read-write IStream over bytes of its own, as SHCreateMemStream hands it out.
#ifndef PLATFORM_MEMORYSTREAM_H_
#define PLATFORM_MEMORYSTREAM_H_

#include <cstddef>
#include <vector>

#include "platform/StreamBase.h"

class CMemoryStream final : public CStreamBase {
  public:
    // A stream over a copy of `length` bytes, positioned at its start; null
    // when memory runs out. Null `data` gives an empty stream.
    static IStream* Create(const BYTE* data, UINT length);

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    // Writes at the position, growing the stream (zero-filled past its end).
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT Commit(DWORD flags) override;                  // nothing to flush
    HRESULT Stat(STATSTG* stat, DWORD statFlag) override;  // pwcsName is always null

  private:
    CMemoryStream() = default;
    ~CMemoryStream() override;

    std::vector<BYTE> m_bytes;
    std::size_t m_position = 0;
};

#endif  // PLATFORM_MEMORYSTREAM_H_
