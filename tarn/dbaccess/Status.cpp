/*
 * Builds the report of a failed Status, with the source path cut down to its bare file name.
 */
#include "tarn/dbaccess/Status.h"

#include <cstring>

namespace tarn::dbaccess {

namespace {

// "dir/SqliteCursor.cpp" -> "SqliteCursor"
std::string BaseNameWithoutExtension(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    // Searching from the file name on keeps a dot in a directory name from being taken for the
    // extension.
    const char* dot = std::strrchr(name, '.');
    return dot ? std::string(name, dot) : std::string(name);
}

}  // namespace

// A flag records whether there was a code, so code() can tell a null one from an empty one.
Status Status::Error(const char* sourcePath, long line, std::string message, const char* code) {
    Status status;
    status.m_report.reset(new Report{BaseNameWithoutExtension(sourcePath), line, std::move(message),
                                     code != nullptr, code ? std::string(code) : std::string()});
    return status;
}

}  // namespace tarn::dbaccess
