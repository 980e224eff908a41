// A value the user gives for one column on the command line: COLUMN=VALUE,
// COLUMN=@FILE, COLUMN=@@VALUE (the text "@VALUE"), or a NULL.
#ifndef TOOLS_VESKDBA_ASSIGNMENT_H_
#define TOOLS_VESKDBA_ASSIGNMENT_H_

#include <optional>
#include <string>
#include <vector>

namespace veskdba {

struct Assignment {
    std::string column;               // as given, code page 932
    std::string value;                // code page 932; read from `file` for a text column
    std::optional<std::string> file;  // a path, passed to the file system as given
    bool null = false;                // --null COLUMN: neither value nor file
};

// COLUMN=VALUE, COLUMN=@FILE or COLUMN=@@VALUE; throws UsageError otherwise.
Assignment ParseAssignment(const std::string& word);

// The COLUMN=VALUE words, then a NULL for each of `nullColumns` (--null
// COLUMN, which no value can be mistaken for).
std::vector<Assignment> ParseAssignments(const std::vector<std::string>& words,
                                         const std::vector<std::string>& nullColumns);

// A text file's whole content, a final newline included, taken as UTF-8 and
// given in code page 932. A file that holds a NUL byte is refused (no text
// value holds one), never cut there. Throws ToolError.
std::string ReadTextFile(const std::string& path);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ASSIGNMENT_H_
