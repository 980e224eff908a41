// The COM base interfaces that BLOBs travel through: IUnknown,
// ISequentialStream and IStream.
#ifndef PLATFORM_COMINTERFACES_H_
#define PLATFORM_COMINTERFACES_H_

#include <cstring>

#include "platform/WinTypes.h"

// Four, two, two and eight bytes make 16 with no padding between them, which is what lets
// IsEqualGUID compare the raw memory.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const IID& REFIID;

inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

// {00000000-0000-0000-C000-000000000046}
extern const IID IID_IUnknown;
// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
extern const IID IID_ISequentialStream;
// {0000000C-0000-0000-C000-000000000046}
extern const IID IID_IStream;

// Callers own references, not objects: a pointer obtained from QueryInterface carries its own
// reference and needs its own Release. The order of the virtual functions is the binary layout
// that COM callers rely on, so new ones cannot be inserted between them.
class IUnknown {
  public:
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;  // objects are destroyed through Release
};

class ISequentialStream : public IUnknown {
  public:
    // The file and memory streams report the end of the data as S_OK with fewer than cb bytes in
    // pcbRead, so a reader must look at the count and not only at the result.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

  protected:
    ~ISequentialStream() = default;
};

// Stream storage modes and flags.
constexpr DWORD STGM_READ = 0x0;
// The access is a value in the low two bits, not a set of flags: STGM_READ is 0, so a plain AND
// cannot detect it.
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
// The share modes are values too: 0x30 has the bits of both 0x20 and 0x10, so mask with 0x70 and
// compare the whole.
constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

// The two halves of one 64-bit tick count; join them, high half first, before calculating with it.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct STATSTG {
    char* pwcsName;  // the platform's streams never fill it in: always null
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

class IStream : public ISequentialStream {
  public:
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                           ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;
    virtual HRESULT Clone(IStream** clone) = 0;

  protected:
    ~IStream() = default;
};

#endif  // PLATFORM_COMINTERFACES_H_
