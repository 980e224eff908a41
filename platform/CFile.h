// Binary file of the Windows class library, as far as BLOB output needs it.
// Open reports failure by its result; Write, Flush and Close throw
// CFileException on an I/O error (a full disk), as the class library does.
#ifndef PLATFORM_CFILE_H_
#define PLATFORM_CFILE_H_

#include "platform/WinTypes.h"

class CFileException {
  public:
    explicit CFileException(int osError) : m_lOsError(osError) {}
    int m_lOsError;  // errno of the failed call
};

class CFile {
  public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        modeCreate = 0x1000,
    };

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    ~CFile();  // closes without throwing

    // modeCreate creates or truncates; shareExclusive takes an exclusive lock.
    BOOL Open(const char* fileName, UINT flags);
    void Write(const void* data, UINT count);
    void Flush();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

#endif  // PLATFORM_CFILE_H_
