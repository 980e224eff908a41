#include "tarn/dbaccess/sqlite/RowidSet.h"

#include <iterator>

namespace tarn::dbaccess {

bool RowidSet::Contains(long long rowid) const {
    auto after = m_runs.upper_bound(rowid);
    if (after == m_runs.begin()) return false;
    return rowid <= std::prev(after)->second;
}

// Runs that come to touch stay apart when the last one grows: still right,
// only one entry more.
void RowidSet::Insert(long long rowid) {
    if (!m_runs.empty() && rowid > m_last->second && rowid - 1 == m_last->second) {
        const auto next = std::next(m_last);
        if (next == m_runs.end() || next->first > rowid) {
            m_last->second = rowid;
            return;
        }
    }
    if (Contains(rowid)) return;
    auto run = m_runs.emplace(rowid, rowid).first;
    // No run holds `rowid`, so a run before it ends below it and one after it
    // begins above it: neither end is the largest rowid.
    if (run != m_runs.begin() && std::prev(run)->second + 1 == rowid) {
        const auto before = std::prev(run);
        m_runs.erase(run);
        before->second = rowid;
        run = before;
    }
    const auto after = std::next(run);
    if (after != m_runs.end() && after->first == run->second + 1) {
        run->second = after->second;
        m_runs.erase(after);
    }
    m_last = run;
}

}  // namespace tarn::dbaccess
