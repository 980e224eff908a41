// The rows of a rowset, read one at a time to its end, each shown on a
// progress bar.
#ifndef TOOLS_VESKDBA_ROWVISITS_H_
#define TOOLS_VESKDBA_ROWVISITS_H_

#include <VeskDBAccess.h>

#include <functional>

#include "output/ProgressBar.h"

namespace veskdba {

// Hands each row of `rowset` to `visit` with its ordinal, `before` + 1 for
// the first, and advances `progress` to it. Returns the number of rows read.
// Throws ToolError naming a row that cannot be read.
unsigned long long VisitRows(CVeskDBARowset1& rowset, ProgressBar& progress,
                             unsigned long long before,
                             const std::function<void(unsigned long long)>& visit);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_ROWVISITS_H_
