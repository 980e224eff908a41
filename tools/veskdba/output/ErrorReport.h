// Turns the error records of library objects into ToolErrors and prints them.
#ifndef TOOLS_VESKDBA_ERRORREPORT_H_
#define TOOLS_VESKDBA_ERRORREPORT_H_

#include <VeskDBAccess.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "ToolError.h"

namespace veskdba {

// The failure of an operation on `objects`: the object called first, then the
// database library's object it wraps (null where there is none). Each one's
// record is added when it holds a report.
ToolError Failure(const std::string& what, std::initializer_list<const CTarnBaseClass*> objects);
[[noreturn]] void ThrowFailure(const std::string& what,
                               std::initializer_list<const CTarnBaseClass*> objects);
// The same for `rowset` and the rowset it wraps.
[[noreturn]] void ThrowRowsetFailure(CVeskDBARowset1& rowset, const std::string& what);

// The error record of an object as it stands, to tell whether a call added
// to it: a failure of the database is recorded on the database library's
// rowset, a value that does not decrypt on the rowset that decrypts.
struct RecordMark {
    explicit RecordMark(const CTarnBaseClass& object)
        : file(object.GetTarnErrorFile()),
          line(object.GetTarnErrorLine()),
          message(object.GetTarnErrorMessage()) {}
    bool operator==(const RecordMark& other) const {
        return line == other.line && file == other.file && message == other.message;
    }

    std::string file;
    long line;
    std::string message;
};

// Prints "veskdba: what" and one indented line per record: module, message
// and code, each after its English explanation where it has one.
void PrintError(std::FILE* out, const ToolError& error);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ERRORREPORT_H_
