/*
 * Loops over read and write, which may transfer less than asked, and adds up the progress in done,
 * which stays valid on failure too.
 */
#include "platform/PosixIo.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadFully(int fd, void* data, std::size_t count, std::size_t& done) {
    char* const bytes = static_cast<char*>(data);
    done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // The end of the file is not a failure: the caller sees it as done being less than count.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFully(int fd, const void* data, std::size_t count, std::size_t& done) {
    const char* const bytes = static_cast<const char*>(data);
    done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;  // no progress and no error: give up rather than spin
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Closing again after EINTR could hit a descriptor number that has been reused.
bool CloseDescriptor(int fd) { return ::close(fd) == 0 || errno == EINTR; }

}  // namespace platform
