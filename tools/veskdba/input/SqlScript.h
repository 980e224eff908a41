// A script of SQL statements apart by semicolons, read as sqlite3 and psql
// read one: a semicolon in a string, a quoted name, a comment, a
// dollar-quoted body or the BEGIN ... END body of a trigger or a function
// ends no statement.
#ifndef TOOLS_VESKDBA_SQLSCRIPT_H_
#define TOOLS_VESKDBA_SQLSCRIPT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace veskdba {

struct ScriptStatement {
    std::string text;        // from its first word to its end, without the semicolon
    size_t line = 0;         // the line of its first word, from 1
    std::string keyword;     // its first word in upper case; empty when it begins otherwise
    bool returning = false;  // the word RETURNING stands in it outside quotes and comments
};

// The statements of `script` in order; empty ones (a lone semicolon, only
// comments) are left out.
std::vector<ScriptStatement> SplitScript(const std::string& script);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_SQLSCRIPT_H_
