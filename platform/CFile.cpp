/*
 * Implements the file on a POSIX descriptor, with -1 in m_fd for a closed one. Open stores the
 * descriptor only once opening, locking and truncating have all succeeded, so the other methods
 * need to test nothing but m_fd.
 */
#include "platform/CFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PosixIo.h"

namespace {

int PosixOpenFlags(UINT flags) {
    int result = O_CLOEXEC;
    if (flags & CFile::modeReadWrite) {
        result |= O_RDWR;
    } else if (flags & CFile::modeWrite) {
        result |= O_WRONLY;
    } else {
        result |= O_RDONLY;
    }
    if (flags & CFile::modeCreate) result |= O_CREAT;
    return result;
}

int LockOperation(UINT flags) {
    // LOCK_NB makes a lock held elsewhere fail the open at once instead of blocking. The exclusive
    // flag wins when both are given.
    if (flags & CFile::shareExclusive) return LOCK_EX | LOCK_NB;
    if (flags & CFile::shareDenyWrite) return LOCK_SH | LOCK_NB;
    return 0;
}

}  // namespace

CFile::~CFile() {
    // An error from the close is dropped here; only an explicit Close reports it.
    if (m_fd >= 0) platform::CloseDescriptor(m_fd);
}

BOOL CFile::Open(const char* fileName, UINT flags) {
    if (m_fd >= 0 || !fileName) return 0;
    const int fd = ::open(fileName, PosixOpenFlags(flags), 0666);
    if (fd < 0) return 0;
    // Truncation waits for the lock, so that a file in use elsewhere is not
    // emptied by an open that then fails.
    const int lock = LockOperation(flags);
    if ((lock != 0 && ::flock(fd, lock) != 0) ||
        ((flags & modeCreate) && ::ftruncate(fd, 0) != 0)) {
        platform::CloseDescriptor(fd);
        return 0;
    }
    m_fd = fd;
    return 1;
}

void CFile::Write(const void* data, UINT count) {
    if (m_fd < 0) throw CFileException(EBADF);
    std::size_t done = 0;
    if (!platform::WriteFully(m_fd, data, count, done)) throw CFileException(errno);
}

void CFile::Flush() {
    if (m_fd < 0) throw CFileException(EBADF);
    // EINVAL: a special file (a device) that has nothing to synchronise.
    if (::fsync(m_fd) != 0 && errno != EINVAL) throw CFileException(errno);
}

void CFile::Close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    // Cleared before the close, so that after a throw the destructor does not close the same
    // descriptor number again.
    m_fd = -1;
    if (!platform::CloseDescriptor(fd)) throw CFileException(errno);
}
