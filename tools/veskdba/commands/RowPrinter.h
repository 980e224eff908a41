// How query prints the rows of a statement, which sql shares: the options
// --format, --null-display, --plain-names and --blobs.
#ifndef TOOLS_VESKDBA_ROWPRINTER_H_
#define TOOLS_VESKDBA_ROWPRINTER_H_

#include <VeskDBAccess.h>

#include <optional>
#include <string>

#include "commands/Commands.h"
#include "output/RowsetOutput.h"

namespace veskdba {

class RowPrinter {
  public:
    // Throws UsageError for an unknown format or --blobs value.
    explicit RowPrinter(const Invocation& invocation);

    // Writes the rows of `rowset` to stdout, each time as a result of its own.
    // Rows that go to a file or a pipe are counted on a terminal's stderr.
    void Print(CVeskDBARowset1& rowset, const CTarnBpEncryptionKey& decodeKey) const;

  private:
    std::string m_format;
    std::string m_nullDisplay;
    RowsetOutputOptions m_options;
};

// The STATEMENT or SELECT argument, when it is given.
std::optional<std::string> StatementArgument(const Invocation& invocation);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWPRINTER_H_
