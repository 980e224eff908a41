// The servers of the soak, through the test server's script: their
// connection strings, and the crash and the promotion.
#ifndef TESTS_SOAK_SERVERSCRIPT_H_
#define TESTS_SOAK_SERVERSCRIPT_H_

#include <string>

namespace soak {

// The libpq connection string that the script wrote into `stateFolder`.
std::string ReadConninfo(const std::string& stateFolder);
long PortOf(const std::string& conninfo);

// Runs `bash script command stateFolder`; throws std::runtime_error unless
// it exits 0.
void RunServerScript(const std::string& script, const std::string& command,
                     const std::string& stateFolder);

}  // namespace soak

#endif  // TESTS_SOAK_SERVERSCRIPT_H_
