// veskdba: the command-line face of VeskDBAccess.
#include <csignal>
#include <string>
#include <vector>

#include "commands/Commands.h"

int main(int argc, char** argv) {
    // A write beyond the file-size limit then fails with EFBIG, which the
    // command reports and cleans up after, instead of killing the tool with a
    // file or a transaction half done.
    std::signal(SIGXFSZ, SIG_IGN);
    return veskdba::RunTool(std::vector<std::string>(argv + 1, argv + argc));
}
