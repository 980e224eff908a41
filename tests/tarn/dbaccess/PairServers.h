// Servers of a test's own, started and stopped through the test server script
// in the state folders of the pair ("primary", "standby"), which ctest keeps
// to one test at a time.
#ifndef TESTS_TARN_DBACCESS_PAIRSERVERS_H_
#define TESTS_TARN_DBACCESS_PAIRSERVERS_H_

#include <string>
#include <vector>

namespace dbatest {

// The state folder of a server of the pair: "primary" or "standby".
std::string StateFolder(const std::string& server);
std::string Conninfo(const std::string& server);
std::string Port(const std::string& conninfo);

// Runs a command of the test server's script on a server of the pair, with
// the state folder of `other` as its further argument where it takes one.
void ServerScript(const std::string& command, const std::string& server,
                  const std::string& other = "");
// Starts `server` with the server settings `settings` ("name=value", no blanks).
void StartServer(const std::string& server, const std::vector<std::string>& settings);

}  // namespace dbatest

#endif  // TESTS_TARN_DBACCESS_PAIRSERVERS_H_
