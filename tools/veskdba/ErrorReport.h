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

// Prints "veskdba: what" and one indented line per record: module, message
// and code.
void PrintError(std::FILE* out, const ToolError& error);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ERRORREPORT_H_
