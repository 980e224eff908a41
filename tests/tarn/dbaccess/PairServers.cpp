/*
 * Finds a server of the pair by its state folder, hands that folder to a shell script, and reads
 * back the connection string kept in it. Both the script's path and the folder's parent come from
 * environment variables.
 */
#include "PairServers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace dbatest {
namespace {

// The test server's script with `arguments`, each in single quotes.
void RunScript(const std::vector<std::string>& arguments) {
    const char* script = std::getenv("VESKDBA_TEST_SERVER_SCRIPT");
    // A fatal failure leaves this function alone: the calling test runs on.
    ASSERT_NE(script, nullptr);
    // Quotes keep blanks in a path together; an argument must hold no single quote itself.
    std::string line = std::string("bash '") + script + "'";
    for (const std::string& argument : arguments) line += " '" + argument + "'";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

}  // namespace

std::string StateFolder(const std::string& server) {
    const char* pair = std::getenv("VESKDBA_TEST_POSTGRESQL_PAIR_DIR");
    if (!pair) throw std::runtime_error("VESKDBA_TEST_POSTGRESQL_PAIR_DIR is not set");
    return std::string(pair) + "/" + server;
}

std::string Conninfo(const std::string& server) {
    std::ifstream file(StateFolder(server) + "/conninfo");
    std::string conninfo;
    if (!std::getline(file, conninfo)) throw std::runtime_error("no server runs: " + server);
    return conninfo;
}

std::string Port(const std::string& conninfo) {
    // In "host=/tmp port=5433 user=x" the number starts at 15 and the blank is at 19, so 4
    // characters are taken. With the port last, the count runs past the end and substr stops
    // there.
    const std::size_t start = conninfo.find("port=") + 5;
    return conninfo.substr(start, conninfo.find(' ', start) - start);
}

void ServerScript(const std::string& command, const std::string& server, const std::string& other) {
    std::vector<std::string> arguments = {command, StateFolder(server)};
    if (!other.empty()) arguments.push_back(StateFolder(other));
    RunScript(arguments);
}

void StartServer(const std::string& server, const std::vector<std::string>& settings) {
    std::vector<std::string> arguments = {"start", StateFolder(server)};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    RunScript(arguments);
}

}  // namespace dbatest
