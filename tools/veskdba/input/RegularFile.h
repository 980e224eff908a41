// Files the tool reads on the user's behalf, key files and values among them:
// regular files only, opened so that a FIFO or a device never blocks the tool
// or is started by it.
#ifndef TOOLS_VESKDBA_REGULARFILE_H_
#define TOOLS_VESKDBA_REGULARFILE_H_

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace veskdba {

// Owns one open descriptor and closes it on scope exit.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return m_fd; }
    // Closes now, so that a failing close can be reported.
    int Close();

  private:
    int m_fd;
};

// "what path: " and the text of errno.
std::string SystemError(const std::string& what, const std::string& path);

// Opens `path` for reading, with its status in `status`. Throws ToolError,
// naming the file as `what` (such as "key file"), when it cannot be opened or
// is not a regular file.
FileDescriptor OpenRegularFile(const std::string& path, const std::string& what,
                               struct stat& status);

// Reads until `capacity` bytes arrived or the file ended; returns the count.
// Throws ToolError naming `what` and `path`.
size_t ReadAtMost(int fd, unsigned char* buffer, size_t capacity, const std::string& what,
                  const std::string& path);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_REGULARFILE_H_
