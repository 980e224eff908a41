// Whole-count reads and writes on a POSIX descriptor, retrying interrupted and
// short transfers. Private to the platform stand-ins.
#ifndef PLATFORM_POSIXIO_H_
#define PLATFORM_POSIXIO_H_

#include <cstddef>

namespace platform {

// Reads until `count` bytes arrived or the file ended; `done` holds the bytes
// read. On an error returns false with errno set.
bool ReadFully(int fd, void* data, std::size_t count, std::size_t& done);

// Writes all `count` bytes; `done` holds the bytes written. On an error
// returns false with errno set.
bool WriteFully(int fd, const void* data, std::size_t count, std::size_t& done);

// Closes the descriptor, keeping errno of a failing close; EINTR counts as
// closed, as Linux always releases the descriptor.
bool CloseDescriptor(int fd);

}  // namespace platform

#endif  // PLATFORM_POSIXIO_H_
