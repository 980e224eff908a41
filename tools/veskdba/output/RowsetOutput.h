// Reads a rowset as the caller sees it, every value decoded, and hands it to
// a ResultWriter.
#ifndef TOOLS_VESKDBA_ROWSETOUTPUT_H_
#define TOOLS_VESKDBA_ROWSETOUTPUT_H_

#include <VeskDBAccess.h>

#include "output/OutputFormat.h"
#include "output/ProgressBar.h"

namespace veskdba {

struct RowsetOutputOptions {
    bool plainNames = false;          // encoded columns by their names without prefix
    bool blobHex = false;             // BLOBs as the hex of their bytes, not their size
    ProgressBar* progress = nullptr;  // advanced by each row, when given
};

// Every column is read as a string (BLOBs through the BLOB operations), in
// UTF-8. Throws ToolError naming the row and column that failed.
void WriteRowset(CVeskDBARowset1& rowset, ResultWriter& writer, const RowsetOutputOptions& options);

// WriteRowset for a query of the user's: first a warning on stderr for each
// column stored in the clear despite its prefix, and a refusal, before any
// row is read, of an encrypted column that `decodeKey` is missing for.
void WriteQueryRows(CVeskDBARowset1& rowset, const CTarnBpEncryptionKey& decodeKey,
                    ResultWriter& writer, const RowsetOutputOptions& options);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWSETOUTPUT_H_
