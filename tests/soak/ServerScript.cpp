/*
 * Reads a test server's connection string from its state folder and runs the script that controls
 * the servers in a child process, with failures thrown as exceptions.
 */
#include "ServerScript.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

namespace soak {

std::string ReadConninfo(const std::string& stateFolder) {
    std::ifstream file(stateFolder + "/conninfo");
    std::string conninfo;
    if (!std::getline(file, conninfo)) {
        throw std::runtime_error("no server runs for " + stateFolder);
    }
    return conninfo;
}

long PortOf(const std::string& conninfo) {
    const std::size_t start = conninfo.find("port=");
    if (start == std::string::npos) throw std::runtime_error("no port in " + conninfo);
    // 5 is the length of "port="; stol stops at the first character that is no digit, so
    // "port=5432 user=x" gives 5432.
    return std::stol(conninfo.substr(start + 5));
}

// No shell reads the arguments: each goes to the script as it is.
void RunServerScript(const std::string& script, const std::string& command,
                     const std::string& stateFolder) {
    const std::string what = "test-server.sh " + command + " " + stateFolder;
    // posix_spawnp takes pointers to writable characters, so the arguments are copied into strings
    // that outlive the call.
    std::string arguments[] = {"bash", script, command, stateFolder};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    arguments[3].data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("cannot run " + what);
    }
    int status = 0;
    // Waits until the script has ended, so its work is done on return; death by a signal counts as
    // failure too.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(what + " failed");
    }
}

}  // namespace soak
