#include "platform/ReplacementFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/PosixIo.h"

namespace platform {

namespace {

// mkostemp fills in the X's; a short name whatever the target's is, so that
// it never exceeds the longest name the folder takes.
constexpr char kTemporaryName[] = ".partial-XXXXXX";

// The target's folder with its slash, or "" for a name without one.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

ReplacementFile::~ReplacementFile() {
    if (m_fd >= 0) CloseDescriptor(m_fd);
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    if (m_targetLock >= 0) CloseDescriptor(m_targetLock);
}

bool ReplacementFile::Create(const char* target) {
    if (target == nullptr || *target == '\0' || !m_target.empty()) return false;
    try {
        m_target = target;
        m_temporary = FolderOf(m_target) + kTemporaryName;
    } catch (const std::bad_alloc&) {
        m_temporary.clear();
        return false;
    }
    // O_EXCL, which mkostemp adds, never follows a link, and the mode is 0600.
    if (LockTarget()) m_fd = ::mkostemp(&m_temporary[0], O_CLOEXEC);
    if (m_fd < 0) {
        m_temporary.clear();
        return false;
    }
    m_buffer.reset(new (std::nothrow) unsigned char[kBufferLength]);
    return true;
}

// Only a regular file is locked, so that opening the target never blocks on
// a FIFO or starts a device; a target that cannot be opened has no holder to
// respect.
bool ReplacementFile::LockTarget() {
    struct stat info;
    if (::lstat(m_target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    const int fd = ::open(m_target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        CloseDescriptor(fd);
        return false;
    }
    m_targetLock = fd;
    return true;
}

bool ReplacementFile::Write(const void* data, std::size_t count) {
    if (m_fd < 0) return false;
    const std::size_t capacity = m_buffer ? kBufferLength : 0;
    if (m_buffered + count > capacity && !Flush()) return false;
    if (count >= capacity) return WriteOut(data, count);
    std::memcpy(m_buffer.get() + m_buffered, data, count);
    m_buffered += count;
    return true;
}

bool ReplacementFile::Flush() {
    const std::size_t count = m_buffered;
    m_buffered = 0;
    return count == 0 || WriteOut(m_buffer.get(), count);
}

bool ReplacementFile::WriteOut(const void* data, std::size_t count) {
    std::size_t done = 0;
    if (WriteFully(m_fd, data, count, done)) return true;
    GiveUp();
    return false;
}

void ReplacementFile::GiveUp() {
    CloseDescriptor(m_fd);
    m_fd = -1;
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool ReplacementFile::Sync() {
    if (m_fd < 0 || !Flush()) return false;
    const int fd = m_fd;
    m_fd = -1;
    const bool synced = ::fsync(fd) == 0;
    return CloseDescriptor(fd) && synced;
}

bool ReplacementFile::Replace() {
    if (m_fd >= 0 || m_temporary.empty()) return false;
    if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) return false;
    m_temporary.clear();
    return true;
}

}  // namespace platform
