/*
 * Opens and reads files through a descriptor that closes itself. The file type is tested on the
 * open descriptor, not on the path, so what was tested is what gets read.
 */
#include "input/RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ToolError.h"

namespace veskdba {

FileDescriptor::~FileDescriptor() {
    if (m_fd >= 0) close(m_fd);
}

int FileDescriptor::Close() {
    const int result = close(m_fd);
    // Given up even when close failed, so the destructor never closes the same number twice.
    m_fd = -1;
    return result;
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a
// writer; on the regular file that alone passes, it changes nothing.
FileDescriptor OpenRegularFile(const std::string& path, const std::string& what,
                               struct stat& status) {
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) throw ToolError(SystemError("cannot open " + what, path));
    if (fstat(fd.get(), &status) != 0) throw ToolError(SystemError("cannot inspect " + what, path));
    if (!S_ISREG(status.st_mode)) {
        throw ToolError(what + " " + path +
                        " is not a regular file (a FIFO, a device and standard input are refused)");
    }
    return fd;
}

size_t ReadAtMost(int fd, unsigned char* buffer, size_t capacity, const std::string& what,
                  const std::string& path) {
    size_t total = 0;
    // One read may return less than asked, so only 0 means the end. A full buffer doesn't tell
    // whether more follows; a caller that must know offers one byte more than it accepts, as
    // ReadKeyFile does.
    while (total < capacity) {
        const ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ToolError(SystemError("cannot read " + what, path));
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

}  // namespace veskdba
