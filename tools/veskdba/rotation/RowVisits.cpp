/*
 * Steps through a rowset to its end, passing each row's ordinal to a callback and then the
 * progress bar; a failed move throws, while the end shows only after a successful one.
 */
#include "rotation/RowVisits.h"

#include <string>

#include "output/ErrorReport.h"

namespace veskdba {

unsigned long long VisitRows(CVeskDBARowset1& rowset, ProgressBar& progress,
                             unsigned long long before,
                             const std::function<void(unsigned long long)>& visit) {
    unsigned long long read = 0;
    while (true) {
        if (!rowset.MoveNext()) {
            ThrowRowsetFailure(rowset, "cannot read row " + std::to_string(before + read + 1));
        }
        if (rowset.IsEOF()) return read;
        ++read;
        visit(before + read);
        progress.Advance(before + read);
    }
}

}  // namespace veskdba
