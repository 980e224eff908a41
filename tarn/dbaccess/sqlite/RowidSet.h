// A set of rowids kept as runs of consecutive ones: the rows that a cursor
// wrote, which its scan skips. New rows mostly get the rowid after the last,
// so a run of them costs one entry however long it grows.
#ifndef TARN_DBACCESS_SQLITE_ROWIDSET_H_
#define TARN_DBACCESS_SQLITE_ROWIDSET_H_

#include <map>

namespace tarn::dbaccess {

class RowidSet {
  public:
    bool empty() const { return m_runs.empty(); }
    bool Contains(long long rowid) const;
    void Insert(long long rowid);

  private:
    using Runs = std::map<long long, long long>;  // first rowid -> last rowid of each run

    Runs m_runs;
    Runs::iterator m_last;  // the run that grew last
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLITE_ROWIDSET_H_
