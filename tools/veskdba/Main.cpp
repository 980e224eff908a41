// veskdba: the command-line face of VeskDBAccess.
#include <string>
#include <vector>

#include "Commands.h"

int main(int argc, char** argv) {
    return veskdba::RunTool(std::vector<std::string>(argv + 1, argv + argc));
}
