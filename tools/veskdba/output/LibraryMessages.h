// English for the libraries' reports, which are Japanese: what failed and
// what the user can do, shown before the report itself.
#ifndef TOOLS_VESKDBA_LIBRARYMESSAGES_H_
#define TOOLS_VESKDBA_LIBRARYMESSAGES_H_

#include <string>

namespace veskdba {

// The English sentence for a report's `message` (code page 932, as the
// library gave it) and `code`; empty for a report that needs none (the
// database's own English).
std::string ExplainReport(const std::string& message, const std::string& code);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_LIBRARYMESSAGES_H_
