#include "platform/ReplacementFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/PosixIo.h"

namespace platform {

namespace {

// A short name whatever the target's is, so that it never exceeds the longest
// name the folder takes; the random part keeps names of concurrent writers
// apart.
constexpr char kTemporaryPrefix[] = ".partial-";
constexpr int kRandomBytes = 6;
constexpr int kNameAttempts = 16;

// Keeps errno across the clean-up of a failure.
class SavedErrno {
  public:
    SavedErrno() : m_errno(errno) {}
    ~SavedErrno() { errno = m_errno; }
    SavedErrno(const SavedErrno&) = delete;
    SavedErrno& operator=(const SavedErrno&) = delete;

  private:
    const int m_errno;
};

bool RandomName(std::string& name) {
    unsigned char bytes[kRandomBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        errno = EIO;
        return false;
    }
    static const char kDigits[] = "0123456789abcdef";
    name = kTemporaryPrefix;
    for (const unsigned char byte : bytes) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0xF];
    }
    return true;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
    if (m_fd >= 0) CloseDescriptor(m_fd);
    if (!m_temporary.empty()) ::unlinkat(m_folder, m_temporary.c_str(), 0);
    if (m_targetLock >= 0) CloseDescriptor(m_targetLock);
    if (m_folder >= 0) CloseDescriptor(m_folder);
    if (m_buffer) OPENSSL_cleanse(m_buffer.get(), kBufferLength);
}

bool ReplacementFile::Create(const char* target) {
    if (target == nullptr || *target == '\0' || m_folder >= 0) {
        errno = EINVAL;
        return false;
    }
    if (!OpenFolder(target) || !LockTarget() || !CreateTemporary()) return false;
    m_buffer.reset(new (std::nothrow) unsigned char[kBufferLength]);
    return true;
}

// A target without a slash is in the working folder; one that ends in a
// slash names a folder, which no file can replace.
bool ReplacementFile::OpenFolder(const char* target) {
    const char* slash = std::strrchr(target, '/');
    const char* name = slash == nullptr ? target : slash + 1;
    if (*name == '\0') {
        errno = EISDIR;
        return false;
    }
    try {
        m_name = name;
        const std::string folder = slash == nullptr  ? "."
                                   : slash == target ? "/"
                                                     : std::string(target, slash);
        m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    return m_folder >= 0;
}

// O_EXCL never follows a link, and the mode is 0600.
bool ReplacementFile::CreateTemporary() {
    std::string name;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        try {
            if (!RandomName(name)) return false;
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return false;
        }
        m_fd = ::openat(m_folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_temporary.swap(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Only a regular file is locked, so that opening the target never blocks on
// a FIFO or starts a device; a target that cannot be opened has no holder to
// respect.
bool ReplacementFile::LockTarget() {
    struct stat info;
    if (::fstatat(m_folder, m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return true;
    }
    const int fd =
        ::openat(m_folder, m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const SavedErrno saved;
        CloseDescriptor(fd);
        return false;
    }
    m_targetLock = fd;
    return true;
}

bool ReplacementFile::Write(const void* data, std::size_t count) {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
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
    const SavedErrno saved;
    if (m_fd >= 0) CloseDescriptor(m_fd);
    m_fd = -1;
    ::unlinkat(m_folder, m_temporary.c_str(), 0);
    m_temporary.clear();
}

bool ReplacementFile::Sync() {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!Flush()) return false;
    if (::fsync(m_fd) == 0) {
        const int fd = m_fd;
        m_fd = -1;
        if (CloseDescriptor(fd)) return true;
    }
    GiveUp();
    return false;
}

// A folder that cannot be flushed at all (EINVAL) has nothing to make last.
bool ReplacementFile::Replace() {
    if (m_fd >= 0 || m_temporary.empty()) {
        errno = EBADF;
        return false;
    }
    if (::renameat(m_folder, m_temporary.c_str(), m_folder, m_name.c_str()) != 0) return false;
    m_temporary.clear();
    m_inPlace = true;
    return ::fsync(m_folder) == 0 || errno == EINVAL;
}

}  // namespace platform
