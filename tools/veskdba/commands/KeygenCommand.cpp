// veskdba keygen FILE
#include <cstdio>

#include "commands/Commands.h"
#include "input/KeyFile.h"

namespace veskdba {

void RunKeygen(const Invocation& invocation) {
    const std::string& path = invocation.Arguments().at(0);
    WriteNewKeyFile(path);
    std::printf("wrote a new key to %s (mode 0600)\n", path.c_str());
}

}  // namespace veskdba
