// A rekey of a table in batches of rows, each in a transaction of its own
// with the record of how far the rekey got, so that transactions stay short
// and a run stopped anywhere is continued by the next run with the same keys,
// which changes no row that a committed batch did. Once the last batch is
// done, final passes over the whole table, in batches too, rekey what rows
// written behind the batches left under the old key, until a pass finds none.
#ifndef TOOLS_VESKDBA_BATCHEDREKEY_H_
#define TOOLS_VESKDBA_BATCHEDREKEY_H_

#include <VeskDBAccess.h>

#include <functional>
#include <optional>
#include <string>

#include "output/ProgressBar.h"
#include "rotation/RekeyProgress.h"
#include "rotation/RekeyRun.h"
#include "rotation/RowOrder.h"
#include "rotation/RowRekey.h"
#include "session/Connection.h"

namespace veskdba {

class BatchedRekey {
  public:
    // `connection` reads with the old key and writes with the new one;
    // `table` in code page 932. Throws ToolError when the table's rows have
    // no order to walk them in.
    BatchedRekey(Connection& connection, const ConnectionTarget& target, const std::string& table,
                 const CTarnBpEncryptionKey& oldKey, const CTarnBpEncryptionKey& newKey,
                 unsigned long long batchRows);

    // Proves the keys, rekeys the rows that no earlier run did, and removes
    // the record once the last batch is done; then passes over the table
    // until a pass finds no value under the old key. Gives this run's counts.
    // Throws ToolError, the failing batch rolled back; also when the rows of
    // the last pass differ from what COUNT(*) counts with its last batch.
    RekeyCounts Run(bool allowUnproven);
    // The rows that earlier runs did.
    unsigned long long RowsDoneBefore() const { return m_before; }

  private:
    // Runs `work` in a transaction of its own, which `work` commits; rolls
    // back and throws what it throws. `work` sets its argument once it may
    // have written.
    bool InTransaction(const std::function<bool(bool&)>& work);
    void ProveKeys(bool allowUnproven);
    // One batch and its record, committed; false after the last one.
    bool RekeyBatch(bool& wrote);
    // One batch of a final pass, after the key `after`, which it moves on;
    // false after the pass's last.
    bool FinalPassBatch(std::optional<long long>& after, RekeyCounts& pass, bool& wrote);
    // Rekeys the rows of `range`, counting them into `counts`.
    void RekeyRange(const KeyRange& range, ProgressBar& bar, unsigned long long before,
                    RekeyCounts& counts);
    void Start(const std::optional<RekeyPosition>& position);
    std::string WhatARollbackUndoes() const;
    void RequireEveryRowRead(unsigned long long read) const;

    Connection& m_connection;
    const ConnectionTarget m_target;
    const std::string m_table;  // code page 932
    const std::string m_shownTable;
    const CTarnBpEncryptionKey m_oldKey;
    const CTarnBpEncryptionKey m_newKey;
    const unsigned long long m_batchRows;
    RowOrder m_order;
    RekeyProgress m_progress;
    RowRekey m_rekey;
    std::optional<ProgressBar> m_bar;  // from the first batch on
    unsigned long long m_before = 0;   // rows done by earlier runs
    unsigned long long m_done = 0;     // rows done by all runs, committed
    unsigned long long m_counted = 0;  // by COUNT(*) with the last batch
    RekeyCounts m_counts;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_BATCHEDREKEY_H_
