/*
 * Creates new key files and reads existing ones back into the library's key object. On disk a key
 * is 64 hex digits, which stand for 32 bytes, with a newline that the writer adds and the reader
 * accepts but does not require. Both directions keep the raw bytes and their hex text in buffers
 * that wipe themselves, and report failures as ToolError. The reader checks the open file's type
 * and mode before it reads any content.
 */
#include "KeyFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ToolError.h"

namespace veskdba {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kHexLength = 2 * kKeyBytes;

// Wipes a buffer that held key material when it goes out of scope.
template <size_t N>
struct SecretBuffer {
    unsigned char bytes[N] = {};
    // OPENSSL_cleanse rather than memset, because a compiler may drop a memset on memory that is
    // about to die.
    ~SecretBuffer() { OPENSSL_cleanse(bytes, N); }
};

// Sole owner of a descriptor: a copy would close the same number twice. A negative number, from a
// failed open or after Close, leaves the destructor nothing to do.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, so that a failing close can be reported.
    int Close() {
        const int result = close(m_fd);
        // Cleared even when close failed, since the number may soon belong to another file that
        // the destructor must not close.
        m_fd = -1;
        return result;
    }

  private:
    int m_fd;
};

// Call it right after the failing system call: errno is read here, and a call in between could
// replace it.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// write may take only part of the data, so the rest is offered again until nothing is left. A
// result of 0 counts as a failure, or the loop might never end.
void WriteAll(int fd, const unsigned char* data, size_t length, const std::string& path) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw ToolError(SystemError("cannot write", path));
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// The file's text: at most one byte beyond the longest valid content is read,
// so that an overlong file is told apart without reading all of it.
size_t ReadAtMost(int fd, unsigned char* buffer, size_t capacity, const std::string& path) {
    size_t total = 0;
    while (total < capacity) {
        const ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw ToolError(SystemError("cannot read key file", path));
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    return total;
}

void CheckPermissions(int fd, const std::string& path) {
    struct stat status;
    // fstat looks at the open descriptor, not the path, so the file checked is the one that is
    // read.
    if (fstat(fd, &status) != 0) throw ToolError(SystemError("cannot inspect key file", path));
    if (!S_ISREG(status.st_mode)) throw ToolError("key file " + path + " is not a regular file");
    // Any permission bit for group or others refuses the file: 0640 & 077 is 040, while 0600 gives
    // 0.
    if ((status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        throw ToolError("key file " + path + " is open to group or others (mode " + mode +
                        "); restrict it with: chmod 600 " + path);
    }
}

}  // namespace

void WriteNewKeyFile(const std::string& path) {
    SecretBuffer<kKeyBytes> key;
    if (RAND_bytes(key.bytes, static_cast<int>(kKeyBytes)) != 1) {
        throw ToolError("the random source gave no key");
    }
    SecretBuffer<kHexLength + 1> text;
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < kKeyBytes; ++i) {
        // High half first: the byte 0x3A becomes the digits 3 and a.
        text.bytes[2 * i] = static_cast<unsigned char>(kDigits[key.bytes[i] >> 4]);
        text.bytes[2 * i + 1] = static_cast<unsigned char>(kDigits[key.bytes[i] & 0x0F]);
    }
    text.bytes[kHexLength] = '\n';

    // O_EXCL makes open fail when the path exists, so the unlink below can only follow a file
    // created here. Mode 0600 is what CheckPermissions accepts later.
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST) throw ToolError(path + " exists; a key file is never overwritten");
        throw ToolError(SystemError("cannot create", path));
    }
    try {
        WriteAll(fd.get(), text.bytes, sizeof text.bytes, path);
        // A write error may surface only at fsync or close, so both are checked before the key
        // file counts as written.
        if (fsync(fd.get()) != 0) throw ToolError(SystemError("cannot write", path));
        if (fd.Close() != 0) throw ToolError(SystemError("cannot write", path));
    } catch (...) {
        unlink(path.c_str());
        throw;
    }
}

CTarnBpEncryptionKey ReadKeyFile(const std::string& path) {
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw ToolError(SystemError("cannot open key file", path));
    CheckPermissions(fd.get(), path);

    // Room for 64 digits, a newline and one byte more. An overlong file fills all 66 bytes and
    // still leaves at least 65 after the newline is dropped, so the length test rejects it.
    SecretBuffer<kHexLength + 2> text;
    size_t length = ReadAtMost(fd.get(), text.bytes, sizeof text.bytes, path);
    if (length > 0 && text.bytes[length - 1] == '\n') --length;
    if (length != kHexLength) {
        throw ToolError("key file " + path + " must hold 64 hex characters (32 bytes) and " +
                        "an optional newline, nothing else");
    }
    SecretBuffer<kKeyBytes> bytes;
    for (size_t i = 0; i < kKeyBytes; ++i) {
        const int high = HexValue(text.bytes[2 * i]);
        const int low = HexValue(text.bytes[2 * i + 1]);
        if (high < 0 || low < 0) {
            throw ToolError("key file " + path + " holds a character that is not a hex digit");
        }
        bytes.bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    CTarnBpEncryptionKey key;
    if (!TarnBpCreateEncryptionKey(bytes.bytes, kKeyBytes, key)) {
        throw ToolError("the library refused the key in " + path);
    }
    return key;
}

}  // namespace veskdba
