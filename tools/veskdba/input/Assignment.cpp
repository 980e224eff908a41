#include "input/Assignment.h"

#include <sys/stat.h>

#include <climits>

#include "ToolError.h"
#include "input/RegularFile.h"
#include "input/TextCodec.h"

namespace veskdba {

Assignment ParseAssignment(const std::string& word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw UsageError("'" + word + "' is not COLUMN=VALUE");
    }
    const std::string column = word.substr(0, equals);
    Assignment assignment{Utf8ToCp932(column, "the column name " + column), "", std::nullopt};
    std::string value = word.substr(equals + 1);
    if (value.compare(0, 2, "@@") == 0) {
        value.erase(0, 1);
    } else if (value.compare(0, 1, "@") == 0) {
        if (value.size() == 1) throw UsageError("FILE is missing in '" + word + "'");
        assignment.file = value.substr(1);
        return assignment;
    }
    assignment.value = Utf8ToCp932(value, "the value of " + column);
    return assignment;
}

std::vector<Assignment> ParseAssignments(const std::vector<std::string>& words,
                                         const std::vector<std::string>& nullColumns) {
    std::vector<Assignment> assignments;
    for (const std::string& word : words) assignments.push_back(ParseAssignment(word));
    for (const std::string& column : nullColumns) {
        if (column.empty()) throw UsageError("--null needs a COLUMN");
        assignments.push_back(
            {Utf8ToCp932(column, "the column name " + column), "", std::nullopt, true});
    }
    return assignments;
}

std::string ReadTextFile(const std::string& path) {
    const std::string what = "value file";
    const std::string named = what + " " + path;
    struct stat status;
    const FileDescriptor fd = OpenRegularFile(path, what, status);
    if (status.st_size > INT_MAX) {
        throw ToolError(named + " has more than the " + std::to_string(INT_MAX) +
                        " bytes a text value may have");
    }
    // One byte more than the size tells a file that grew while it was read.
    std::string bytes(static_cast<size_t>(status.st_size) + 1, '\0');
    const size_t length =
        ReadAtMost(fd.get(), reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), what, path);
    if (length == bytes.size()) throw ToolError(named + " grew while it was read");
    bytes.resize(length);
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) {
        throw ToolError(named + " holds a NUL byte (at byte " + std::to_string(nul) +
                        "), which no text value can hold: store such data in a BLOB column");
    }
    return Utf8ToCp932(bytes, named);
}

}  // namespace veskdba
