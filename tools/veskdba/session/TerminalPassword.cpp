#include "session/TerminalPassword.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ToolError.h"

namespace veskdba {
namespace {

void WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return;
        done += static_cast<size_t>(put);
    }
}

// The terminal's settings with echo off, put back when this ends.
class EchoOff {
  public:
    explicit EchoOff(int fd) : m_fd(fd) {
        if (tcgetattr(fd, &m_saved) != 0) {
            throw ToolError(std::string("cannot read the terminal's settings: ") +
                            std::strerror(errno));
        }
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        if (tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
            throw ToolError(std::string("cannot turn the terminal's echo off: ") +
                            std::strerror(errno));
        }
    }
    ~EchoOff() { tcsetattr(m_fd, TCSAFLUSH, &m_saved); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int m_fd;
    termios m_saved;
};

}  // namespace

// What a short text left in the moved-from string is wiped too.
Secret::Secret(std::string text) : m_text(std::move(text)) {
    OPENSSL_cleanse(text.data(), text.capacity());
}

Secret::~Secret() { OPENSSL_cleanse(m_text.data(), m_text.size()); }

std::optional<Secret> AskPassword(const std::string& prompt) {
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Room enough that the text is never moved, leaving a copy behind.
    std::string text;
    text.reserve(1024);
    try {
        const EchoOff echoOff(fd);
        WriteAll(fd, prompt);
        // A byte at a time: nothing past the line is taken from the terminal.
        char c = 0;
        while (text.size() < text.capacity()) {
            const ssize_t got = read(fd, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || c == '\n' || c == '\r') break;
            text += c;
        }
        OPENSSL_cleanse(&c, 1);
    } catch (...) {
        close(fd);
        OPENSSL_cleanse(text.data(), text.size());
        throw;
    }
    close(fd);
    return std::optional<Secret>(std::in_place, std::move(text));
}

}  // namespace veskdba
