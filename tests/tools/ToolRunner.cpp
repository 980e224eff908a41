/*
 * Runs the command-line tool as a child process and hands the tests its exit status, output and
 * peak memory. Most runs go through Start, which forks with the three standard streams tied to
 * files, and through RunningTool, which holds the pid until Wait reaps the child, reads both
 * output files and removes them. RunOnTerminal takes a path of its own: it gives the child a
 * pseudo-terminal and reads it until it closes. In both, the argument "db" stands for the test's
 * database and is replaced before the fork.
 */
#include "ToolRunner.h"

#include <fcntl.h>
#include <malloc.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

namespace {

// A child ended by a signal gives -1, which no exit code can equal, so a killed tool is not
// mistaken for one that failed by itself.
int ExitStatus(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecTool(char* const* argv, const char* dir, const char* inPath,
                           const char* outPath, const char* errPath,
                           const std::optional<rlim_t>& fileSizeLimit) {
    // Opened before chdir, so a relative path here would start from the test's directory, not from
    // `dir`.
    const int in = open(inPath, O_RDONLY);
    const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 || chdir(dir) != 0) {
        _exit(127);
    }
    // The limit outlives exec and counts for the redirected stdout and stderr files too. With soft
    // and hard limit equal, an unprivileged tool cannot raise it again.
    if (fileSizeLimit) {
        const rlimit limit{*fileSizeLimit, *fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(VESKDBA_TOOL_PATH, argv);
    // Reached only if execv failed. _exit skips the exit handlers and the stdio buffers copied
    // from the test process, which would otherwise run or be written twice.
    _exit(127);
}

}  // namespace

ToolTest::RunningTool::RunningTool(pid_t pid, std::string outPath, std::string errPath)
    : m_pid(pid), m_outPath(std::move(outPath)), m_errPath(std::move(errPath)) {}

ToolTest::RunningTool::RunningTool(RunningTool&& other) noexcept
    : m_pid(other.m_pid),
      m_outPath(std::move(other.m_outPath)),
      m_errPath(std::move(other.m_errPath)) {
    // Leaves the source without a child, so that its destructor neither kills nor reaps the one
    // that moved.
    other.m_pid = -1;
}

ToolTest::RunningTool::~RunningTool() {
    if (m_pid <= 0) return;
    // Kill comes first, since Wait alone would block for as long as the tool still runs.
    Kill();
    Wait();
}

void ToolTest::RunningTool::Kill() const {
    // The guard matters: kill with pid -1 signals every process the user may signal, and with 0
    // the test's own process group.
    if (m_pid > 0) kill(m_pid, SIGKILL);
}

void ToolTest::RunningTool::Interrupt() const {
    if (m_pid > 0) kill(m_pid, SIGINT);
}

bool ToolTest::RunningTool::Ended() const {
    if (m_pid <= 0) return true;
    siginfo_t info = {};
    // WNOWAIT leaves the ended child to be reaped, so Wait can still collect its status and usage.
    // While the child runs, WNOHANG returns 0 too, and only si_pid, still zero, tells the
    // difference.
    return waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
}

ToolResult ToolTest::RunningTool::Wait() {
    ToolResult result;
    if (m_pid > 0) {
        int waitStatus = 0;
        struct rusage usage = {};
        // wait4 rather than waitpid, for the usage of this one child; a signal that interrupts the
        // wait starts it again.
        while (wait4(m_pid, &waitStatus, 0, &usage) < 0 && errno == EINTR) {
        }
        result.status = ExitStatus(waitStatus);
        result.maxResidentKiB = usage.ru_maxrss;
        m_pid = -1;
    }
    result.out = TempDirTest::ReadFile(m_outPath);
    result.err = TempDirTest::ReadFile(m_errPath);
    std::filesystem::remove(m_outPath);
    std::filesystem::remove(m_errPath);
    return result;
}

// The arguments with "db" replaced, kept in `storage`, which the vector points into.
std::vector<char*> ToolTest::Argv(const std::vector<std::string>& arguments,
                                  std::vector<std::string>& storage) const {
    for (const std::string& argument : arguments) {
        if (argument != "db") {
            storage.push_back(argument);
        } else if (m_database.GetBackend() == testsupport::Backend::kSQLite) {
            storage.push_back(m_database.DataSource());
        } else {
            storage.insert(storage.end(), {"--provider", m_database.Provider(), "--connect",
                                           m_database.DataSource()});
        }
    }
    // Pointers are taken only once `storage` is complete, as a growing vector moves its strings.
    // On PostgreSQL {"query", "db", "SELECT 1"} becomes six strings, and argv eight entries with
    // the tool's path and the closing null.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VESKDBA_TOOL_PATH));
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

ToolResult ToolTest::Run(const std::vector<std::string>& arguments) const {
    return Start(arguments).Wait();
}

ToolResult ToolTest::RunWithInput(const std::vector<std::string>& arguments,
                                  const std::string& input) const {
    static unsigned inputs = 0;
    const std::string name = ".stdin" + std::to_string(++inputs);
    WriteFile(name, input);
    return Start(arguments, std::nullopt, PathOf(name)).Wait();
}

// Each run has output files of its own, so that runs side by side keep apart.
ToolTest::RunningTool ToolTest::Start(const std::vector<std::string>& arguments,
                                      std::optional<rlim_t> fileSizeLimit,
                                      const std::string& inPath) const {
    static unsigned runs = 0;
    const std::string outPath = PathOf(".stdout" + std::to_string(++runs));
    const std::string errPath = PathOf(".stderr" + std::to_string(runs));
    std::vector<std::string> storage;
    // All strings are built before the fork, so the child has only pointers to pass on and need
    // not allocate.
    std::vector<char*> argv = Argv(arguments, storage);
    const std::string dir = Dir().string();
    const pid_t pid = fork();
    if (pid == 0) {
        ExecTool(argv.data(), dir.c_str(), inPath.c_str(), outPath.c_str(), errPath.c_str(),
                 fileSizeLimit);
    }
    EXPECT_GT(pid, 0) << "fork: " << std::strerror(errno);
    return RunningTool(pid, outPath, errPath);
}

// Without `stdoutFile` the terminal takes both output streams, mixed in `err`; `out` stays empty
// either way.
ToolResult ToolTest::RunOnTerminal(const std::vector<std::string>& arguments,
                                   const std::optional<std::string>& stdoutFile,
                                   const std::string& prompt, const std::string& answer) const {
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(arguments, storage);
    const std::string outPath = stdoutFile ? PathOf(*stdoutFile) : "";
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (stdoutFile) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        }
        if (chdir(Dir().c_str()) == 0) execv(VESKDBA_TOOL_PATH, argv.data());
        _exit(127);
    }
    ToolResult result;
    if (pid < 0) return result;
    char buffer[4096];
    bool answered = false;
    while (true) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            result.err.append(buffer, static_cast<size_t>(got));
            // Searches all the output so far, because one read may end in the middle of the
            // prompt.
            if (!answered && !prompt.empty() && Contains(result.err, prompt)) {
                answered = write(master, answer.data(), answer.size()) ==
                           static_cast<ssize_t>(answer.size());
            }
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the terminal
        }
    }
    close(master);
    int waitStatus = 0;
    // Waiting comes after the reading: a tool blocked on a full terminal buffer would never end.
    waitpid(pid, &waitStatus, 0);
    result.status = ExitStatus(waitStatus);
    return result;
}

std::string ToolTest::Ok(const std::vector<std::string>& arguments) const {
    const ToolResult result = Run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// Call it while this connection's open transaction holds the lock. It looks for any session
// blocked by this one, not for the pid of `run`, and gives up when the tool ends or after 60
// seconds.
bool ToolTest::WaitsForTheTestsLock(const RunningTool& run) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!run.Ended() && std::chrono::steady_clock::now() < deadline) {
        if (m_database.QueryText(
                "SELECT COUNT(*) FROM pg_catalog.pg_locks WHERE NOT granted"
                " AND pg_backend_pid() = ANY (pg_catalog.pg_blocking_pids(pid))") != "0") {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool ToolTest::ProgressTableExists() {
    // to_regclass yields NULL for a missing table, so the count is 0 where a cast to regclass
    // would raise an error.
    return m_database.QueryText(testsupport::ForBackend(
               "SELECT COUNT(*) FROM sqlite_master WHERE name = 'veskdba_rekey_progress'",
               "SELECT COUNT(*) FROM pg_catalog.pg_class"
               " WHERE oid = to_regclass('veskdba_rekey_progress')")) != "0";
}

void ToolTest::StoreLargeBlob(size_t size, const std::string& key) const {
    {
        std::ofstream large(PathOf("large.bin"), std::ios::binary);
        // Whole MiB only: a size of 2621440 (2.5 MiB) writes two pieces. Each has its own stream
        // number, and only one is in memory at a time.
        for (unsigned piece = 0; piece < size >> 20; ++piece) large << RandomBytes(1 << 20, piece);
    }
    Ok({"sql", "db",
        std::string("CREATE TABLE large (id INTEGER PRIMARY KEY, \"TnENEA_doc\" ") +
            testsupport::ForBackend("BLOB", "bytea") + ")"});
    Ok({"sql", "db", "INSERT INTO large (id) VALUES (1)"});
    Ok({"blob-put", "db", "large", "doc", "id=1", "large.bin", "--key", key});
}

std::string ToolTest::NewKey(const std::string& name) const {
    Ok({"keygen", name});
    return name;
}

void ToolTest::WriteFile(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so a tool started next finds the
    // bytes written.
    std::ofstream(Dir() / name, std::ios::binary) << bytes;
}

std::string ToolTest::ReadFile(const std::string& name) const {
    return TempDirTest::ReadFile(PathOf(name));
}

// The same stream number gives the same bytes on every run, and a shorter result is the beginning
// of a longer one.
std::string RandomBytes(size_t length, unsigned stream) {
    std::mt19937 generator(stream);
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

bool ResetPeakResidentMemory() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#endif
    // Gives freed heap pages back first; otherwise the new peak would start from memory no longer
    // in use.
    malloc_trim(0);
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // A refused write shows only when the buffer is flushed, so good() has to come after it.
    clear.flush();
    return clear.good();
}
