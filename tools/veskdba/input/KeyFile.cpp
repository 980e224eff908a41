/*
 * Creates and loads 32-byte encryption keys kept as hex text. Writing draws random bytes, spells
 * them as digits with a closing newline and stores them in a file that must be new. Reading checks
 * the mode and length of the opened file, then joins digit pairs back into bytes from which the
 * library builds the key. The byte buffers on both paths are wiped at scope exit, also when an
 * error is thrown.
 */
#include "input/KeyFile.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ToolError.h"
#include "input/RegularFile.h"

namespace veskdba {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kHexLength = 2 * kKeyBytes;

// Wipes a buffer that held key material when it goes out of scope.
template <size_t N>
struct SecretBuffer {
    unsigned char bytes[N] = {};
    ~SecretBuffer() { OPENSSL_cleanse(bytes, N); }
};

// Returns -1 for anything but a digit, which ReadKeyFile must test before it shifts and joins two
// values.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void WriteAll(int fd, const unsigned char* data, size_t length, const std::string& path) {
    // write may take fewer bytes than it was given, so the loop goes on from where it stopped; a
    // signal that interrupts it is no failure.
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) throw ToolError(SystemError("cannot write", path));
        data += written;
        length -= static_cast<size_t>(written);
    }
}

// Only the owner may read a key; the type was checked on opening.
void CheckPermissions(const struct stat& status, const std::string& path) {
    // The mask keeps the bits of group and others: mode 0640 leaves 040 and is refused, 0600 and
    // 0400 leave 0.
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
    // The extra byte is for the newline; no zero ends the text, so the buffer's size is exactly
    // the file's length.
    SecretBuffer<kHexLength + 1> text;
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < kKeyBytes; ++i) {
        text.bytes[2 * i] = static_cast<unsigned char>(kDigits[key.bytes[i] >> 4]);
        text.bytes[2 * i + 1] = static_cast<unsigned char>(kDigits[key.bytes[i] & 0x0F]);
    }
    text.bytes[kHexLength] = '\n';

    // O_EXCL makes the test for an existing file and the creation one step, so no other process
    // can slip a file in between.
    FileDescriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno == EEXIST) throw ToolError(path + " exists; a key file is never overwritten");
        throw ToolError(SystemError("cannot create", path));
    }
    // From here on the file is this call's own. A failure removes it, since a partial key left
    // behind would also make the next attempt stop at EEXIST.
    try {
        WriteAll(fd.get(), text.bytes, sizeof text.bytes, path);
        if (fsync(fd.get()) != 0) throw ToolError(SystemError("cannot write", path));
        if (fd.Close() != 0) throw ToolError(SystemError("cannot write", path));
    } catch (...) {
        unlink(path.c_str());
        throw;
    }
}

CTarnBpEncryptionKey ReadKeyFile(const std::string& path) {
    struct stat status;
    const FileDescriptor fd = OpenRegularFile(path, "key file", status);
    CheckPermissions(status, path);

    // At most one byte beyond the longest valid content is read, so that an
    // overlong file is told apart without reading all of it.
    SecretBuffer<kHexLength + 2> text;
    size_t length = ReadAtMost(fd.get(), text.bytes, sizeof text.bytes, "key file", path);
    // A single newline is dropped: 65 bytes ending in one become 64 and pass, while 64 digits
    // followed by "\r\n" become 65 and are refused.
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
