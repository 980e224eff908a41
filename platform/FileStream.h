// An IStream over a POSIX file, as SHCreateStreamOnFileA hands it out.
#ifndef PLATFORM_FILESTREAM_H_
#define PLATFORM_FILESTREAM_H_

#include "platform/StreamBase.h"

class CFileStream final : public CStreamBase {
  public:
    // Opens `fileName` in the STGM `mode`: the access in the low bits,
    // STGM_CREATE to create or truncate, and the share bits as advisory locks
    // (deny-write a shared lock, exclusive and deny-read an exclusive one),
    // refused with STG_E_SHAREVIOLATION while another holder's lock conflicts.
    // A directory is refused with STG_E_ACCESSDENIED. Opening for reading
    // never waits, not even for a FIFO without a writer.
    static HRESULT Open(const char* fileName, DWORD mode, IStream** stream);

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT Commit(DWORD flags) override;  // flushes the file to its device
    // The true 64-bit size and times; pwcsName is always null. Only a regular
    // file has a size: for any other (a pipe, a FIFO, a device) Stat fails
    // with STG_E_INVALIDFUNCTION.
    HRESULT Stat(STATSTG* stat, DWORD statFlag) override;

  private:
    CFileStream(int fd, DWORD mode) : m_fd(fd), m_mode(mode) {}
    ~CFileStream() override;

    bool CanRead() const;
    bool CanWrite() const;

    const int m_fd;
    const DWORD m_mode;
};

#endif  // PLATFORM_FILESTREAM_H_
