/*
 * Maps IStream calls onto one POSIX descriptor. Open turns the STGM mode into open flags and a
 * flock operation, and only a descriptor that passes the checks there becomes a stream, whose
 * destructor closes it. Read, Write and Seek share the kernel's file offset, so no position is
 * kept here. The stored mode decides whether a transfer is allowed before the descriptor is
 * touched, and errno values become result codes through OpenError and WriteError.
 */
#include "platform/FileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/PosixIo.h"

namespace {

constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;

// Also takes an error that Open sets itself: EISDIR, for a directory that could be opened for
// reading. EWOULDBLOCK is how a non-blocking flock reports a conflicting lock.
HRESULT OpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return STG_E_FILENOTFOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return STG_E_ACCESSDENIED;
        case EWOULDBLOCK:
            return STG_E_SHAREVIOLATION;
        case ENOSPC:
        case EDQUOT:
            return STG_E_MEDIUMFULL;
        case ENOMEM:
            return E_OUTOFMEMORY;
        default:
            return E_FAIL;
    }
}

HRESULT WriteError(int error) {
    return error == ENOSPC || error == EDQUOT ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

int OpenFlags(DWORD mode) {
    int flags = O_CLOEXEC;
    switch (mode & kAccessMask) {
        case STGM_WRITE:
            flags |= O_WRONLY;
            break;
        case STGM_READWRITE:
            flags |= O_RDWR;
            break;
        default:
            flags |= O_RDONLY;
            break;
    }
    if (mode & STGM_CREATE) flags |= O_CREAT | O_TRUNC;
    return flags;
}

// A read opens without blocking, so that a FIFO without a writer does not hold
// the caller up; a write does not, as a FIFO without a reader would then fail.
int OpenNonBlocking(DWORD mode) { return (mode & kAccessMask) == STGM_READ ? O_NONBLOCK : 0; }

bool ClearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The flock operation for the share bits, or 0 for none.
int LockOperation(DWORD mode) {
    // LOCK_NB makes a conflict fail at once instead of waiting. A mode of 0x1022 masks to 0x20,
    // deny-write, and takes a shared lock; STGM_SHARE_DENY_NONE takes none.
    switch (mode & kShareMask) {
        case STGM_SHARE_DENY_WRITE:
            return LOCK_SH | LOCK_NB;
        case STGM_SHARE_EXCLUSIVE:
        case STGM_SHARE_DENY_READ:
            return LOCK_EX | LOCK_NB;
        default:
            return 0;
    }
}

// 100-nanosecond intervals since 1601-01-01.
FILETIME ToFileTime(const struct timespec& at) {
    constexpr long long kUnixEpochIn1601 = 11644473600LL;
    // The offset is added while the seconds are still signed, so times before 1970 work too. The
    // Unix epoch itself gives 116444736000000000 ticks, split into 0x019DB1DE high and 0xD53E8000
    // low.
    const unsigned long long ticks =
        static_cast<unsigned long long>(at.tv_sec + kUnixEpochIn1601) * 10000000ULL +
        static_cast<unsigned long long>(at.tv_nsec) / 100ULL;
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

HRESULT CFileStream::Open(const char* fileName, DWORD mode, IStream** stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    // Both access bits set name no access mode, and OpenFlags would take them for read-only.
    if (!fileName || (mode & kAccessMask) == kAccessMask) return E_INVALIDARG;

    // With STGM_CREATE the file is opened without truncating first, so that a
    // file another holder has locked is not emptied before the lock is tested.
    // Reads block again once the file is open.
    const int flags = OpenFlags(mode);
    const int fd = ::open(fileName, (flags & ~O_TRUNC) | OpenNonBlocking(mode), 0666);
    if (fd < 0) return OpenError(errno);
    struct stat info;
    int error = 0;
    // The order matters: the file type is checked first, and truncation comes last, once the lock
    // is held. Each branch saves errno at once, since closing the descriptor below may overwrite
    // it.
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    } else if (!ClearNonBlocking(fd)) {
        error = errno;
    } else if (LockOperation(mode) != 0 && ::flock(fd, LockOperation(mode)) != 0) {
        error = errno;
    } else if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
        error = errno;
    }
    if (error != 0) {
        platform::CloseDescriptor(fd);
        return OpenError(error);
    }
    *stream = new CFileStream(fd, mode);
    return S_OK;
}

CFileStream::~CFileStream() { platform::CloseDescriptor(m_fd); }

bool CFileStream::CanRead() const { return (m_mode & kAccessMask) != STGM_WRITE; }

bool CFileStream::CanWrite() const { return (m_mode & kAccessMask) != STGM_READ; }

HRESULT CFileStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (!CanRead()) return STG_E_ACCESSDENIED;
    std::size_t done = 0;
    // Loops until cb bytes or the end of the file, so S_OK with a short count means the end. After
    // a fault the bytes already read are still reported.
    const bool ok = platform::ReadFully(m_fd, pv, cb, done);
    if (pcbRead) *pcbRead = static_cast<ULONG>(done);
    return ok ? S_OK : STG_E_READFAULT;
}

HRESULT CFileStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    std::size_t done = 0;
    const bool ok = platform::WriteFully(m_fd, pv, cb, done);
    if (pcbWritten) *pcbWritten = static_cast<ULONG>(done);
    // errno is still that of the failed write, as nothing since WriteFully has changed it.
    return ok ? S_OK : WriteError(errno);
}

HRESULT CFileStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
    int whence;
    switch (origin) {
        case STREAM_SEEK_SET:
            whence = SEEK_SET;
            break;
        case STREAM_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case STREAM_SEEK_END:
            whence = SEEK_END;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
    }
    // Fails for a pipe or FIFO, which has no offset, and for a target before the start of the
    // file.
    const off_t at = ::lseek(m_fd, static_cast<off_t>(move.QuadPart), whence);
    if (at < 0) return STG_E_INVALIDFUNCTION;
    if (newPosition) newPosition->QuadPart = static_cast<unsigned long long>(at);
    return S_OK;
}

HRESULT CFileStream::SetSize(ULARGE_INTEGER newSize) {
    if (!CanWrite()) return STG_E_ACCESSDENIED;
    // off_t is signed: a larger value would turn negative in the cast below.
    if (newSize.QuadPart > static_cast<unsigned long long>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    if (::ftruncate(m_fd, static_cast<off_t>(newSize.QuadPart)) != 0) return WriteError(errno);
    return S_OK;
}

HRESULT CFileStream::Commit(DWORD) {
    if (CanWrite() && ::fsync(m_fd) != 0) return WriteError(errno);
    return S_OK;
}

HRESULT CFileStream::Stat(STATSTG* stat, DWORD) {
    if (!stat) return STG_E_INVALIDPOINTER;
    struct stat info;
    if (::fstat(m_fd, &info) != 0) return E_FAIL;
    if (!S_ISREG(info.st_mode)) return STG_E_INVALIDFUNCTION;
    // Zeroes the fields that have no source here, such as pwcsName and clsid. The failures above
    // leave the caller's structure untouched.
    std::memset(stat, 0, sizeof(*stat));
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = static_cast<unsigned long long>(info.st_size);
    stat->mtime = ToFileTime(info.st_mtim);
    stat->ctime = ToFileTime(info.st_ctim);
    stat->atime = ToFileTime(info.st_atim);
    stat->grfMode = m_mode;
    return S_OK;
}
