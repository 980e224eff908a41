#include "input/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ToolError.h"
#include "input/RegularFile.h"

namespace veskdba {

InputFile::InputFile(const std::string& path, const std::string& what)
    : m_file(IsStandardStream(path) ? stdin : std::fopen(path.c_str(), "rbe")),
      m_name(IsStandardStream(path) ? "standard input" : path),
      m_what(what) {
    if (m_file == nullptr) {
        throw ToolError("cannot open " + what + " " + path + ": " + std::strerror(errno));
    }
}

InputFile::~InputFile() {
    if (m_file != stdin) std::fclose(m_file);
}

std::string InputFile::ReadAll() {
    std::string text;
    char piece[64 * 1024];
    while (const size_t count = std::fread(piece, 1, sizeof piece, m_file)) {
        text.append(piece, count);
    }
    if (std::ferror(m_file) != 0) {
        throw ToolError("cannot read " + m_what + " " + m_name + ": " + std::strerror(errno));
    }
    return text;
}

namespace {

// A new file that no other process can open by name: created and unlinked.
int NewUnnamedFile() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/veskdba-stdin-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw ToolError("cannot copy standard input: " + SystemError("cannot create", path));
    unlink(path.c_str());
    return fd;
}

void CopyAll(int from, int to) {
    char piece[64 * 1024];
    while (true) {
        const ssize_t got = read(from, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw ToolError(std::string("cannot read standard input: ") + std::strerror(errno));
        if (got == 0) return;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, piece + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                throw ToolError(std::string("cannot copy standard input to a temporary file: ") +
                                std::strerror(errno));
            }
            done += put;
        }
    }
}

}  // namespace

StandardInputFile::StandardInputFile() : m_path("/proc/self/fd/0") {
    struct stat status;
    if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) return;
    m_copy = NewUnnamedFile();
    try {
        CopyAll(STDIN_FILENO, m_copy);
    } catch (...) {
        close(m_copy);
        throw;
    }
    m_path = "/proc/self/fd/" + std::to_string(m_copy);
}

StandardInputFile::~StandardInputFile() {
    if (m_copy >= 0) close(m_copy);
}

std::string ReadSqlText(const std::optional<std::string>& argument,
                        const std::optional<std::string>& file) {
    const bool fromArgument = argument && !IsStandardStream(*argument);
    if (fromArgument && file)
        throw UsageError("give the SQL as an argument or with --file, not both");
    if (fromArgument) return *argument;
    if (argument && file) throw UsageError("'-' reads the SQL from standard input: give no --file");
    // A terminal would wait for SQL that nobody meant to type: '-' asks for it.
    if (!argument && !file && isatty(STDIN_FILENO) != 0) {
        throw UsageError("the SQL is missing: give it, pipe it in, or read the terminal with '-'");
    }
    return InputFile(file.value_or("-"), "SQL file").ReadAll();
}

}  // namespace veskdba
