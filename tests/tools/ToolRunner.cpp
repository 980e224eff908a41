#include "ToolRunner.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>

extern char** environ;

namespace {

int ExitStatus(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

}  // namespace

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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VESKDBA_TOOL_PATH));
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

ToolResult ToolTest::Run(const std::vector<std::string>& arguments) const {
    return Finish(Start(arguments));
}

RunningTool ToolTest::Start(const std::vector<std::string>& arguments) const {
    RunningTool running;
    const std::string run = std::to_string(++m_started);
    running.outPath = PathOf(".stdout-" + run);
    running.errPath = PathOf(".stderr-" + run);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, running.outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, running.errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, Dir().c_str());
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(arguments, storage);
    pid_t pid = 0;
    if (posix_spawn(&pid, VESKDBA_TOOL_PATH, &actions, nullptr, argv.data(), environ) == 0) {
        running.pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    return running;
}

ToolResult ToolTest::Finish(const RunningTool& running) const {
    ToolResult result;
    if (running.pid > 0) {
        int waitStatus = 0;
        waitpid(running.pid, &waitStatus, 0);
        result.status = ExitStatus(waitStatus);
    }
    result.out = TempDirTest::ReadFile(running.outPath);
    result.err = TempDirTest::ReadFile(running.errPath);
    std::filesystem::remove(running.outPath);
    std::filesystem::remove(running.errPath);
    return result;
}

ToolResult ToolTest::RunOnTerminal(const std::vector<std::string>& arguments) const {
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(arguments, storage);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(Dir().c_str()) == 0) execv(VESKDBA_TOOL_PATH, argv.data());
        _exit(127);
    }
    ToolResult result;
    if (pid < 0) return result;
    char buffer[4096];
    while (true) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            result.err.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the terminal
        }
    }
    close(master);
    int waitStatus = 0;
    waitpid(pid, &waitStatus, 0);
    result.status = ExitStatus(waitStatus);
    return result;
}

std::string ToolTest::Ok(const std::vector<std::string>& arguments) const {
    const ToolResult result = Run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

std::string ToolTest::NewKey(const std::string& name) const {
    Ok({"keygen", name});
    return name;
}

void ToolTest::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Dir() / name, std::ios::binary) << bytes;
}

std::string ToolTest::ReadFile(const std::string& name) const {
    return TempDirTest::ReadFile(PathOf(name));
}

std::string RandomBytes(size_t length, unsigned stream) {
    std::mt19937 generator(stream);
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}
