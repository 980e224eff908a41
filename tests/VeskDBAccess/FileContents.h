// What the BLOB tests look at in the file system: a file's bytes, whether a
// name exists, and the names in a folder.
#ifndef TESTS_VESKDBACCESS_FILECONTENTS_H_
#define TESTS_VESKDBACCESS_FILECONTENTS_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

inline std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// True for a link too, whatever it points at.
inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline std::set<std::string> Entries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

#endif  // TESTS_VESKDBACCESS_FILECONTENTS_H_
