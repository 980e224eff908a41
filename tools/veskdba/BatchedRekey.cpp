#include "BatchedRekey.h"

#include <unistd.h>

#include "EncryptedColumns.h"
#include "RowVisits.h"
#include "TextCodec.h"

namespace veskdba {

BatchedRekey::BatchedRekey(Connection& connection, const ConnectionTarget& target,
                           const std::string& table, const CTarnBpEncryptionKey& oldKey,
                           const CTarnBpEncryptionKey& newKey, unsigned long long batchRows)
    : m_connection(connection),
      m_target(target),
      m_table(table),
      m_shownTable(Cp932ToUtf8Lenient(table)),
      m_batchRows(batchRows),
      m_order(connection, target, table),
      m_progress(connection, target, table, oldKey, newKey),
      m_rekey(newKey) {}

RekeyCounts BatchedRekey::Run() {
    for (bool more = true; more;) {
        m_connection.StartTransaction();
        bool wrote = false;
        try {
            more = RekeyBatch(wrote);
        } catch (const ToolError& error) {
            m_rekey.Close();
            m_bar.reset();
            ThrowRolledBack(m_connection, m_target, m_table, wrote, error, WhatARollbackUndoes());
        }
    }
    m_bar.reset();
    RequireEveryRowDone();
    return m_counts;
}

// The record is read again by each batch: it holds the position that the
// last commit left. The rows are read after they are locked, so that they
// are as the last write before the lock left them.
bool BatchedRekey::RekeyBatch(bool& wrote) {
    const std::optional<RekeyPosition> position = m_progress.Read();
    if (!m_bar) Start(position);
    const std::optional<KeyRange> range = m_order.NextBatch(
        position ? std::optional<long long>(position->lastKey) : std::nullopt, m_batchRows);
    wrote = true;  // the rows, or the record
    RekeyCounts batch;
    if (range) {
        m_order.Lock(*range);
        Ref<CVeskDBARowset1> rowset = m_order.Open(*range);
        m_rekey.Open(*rowset, FindEncryptedColumns(*rowset));
        batch.read = VisitRows(*rowset, *m_bar, m_done, [&](unsigned long long row) {
            if (m_rekey.Rekey(RowLabel(*rowset, row)) == RowRekey::Outcome::kAlreadyMoved) {
                ++batch.alreadyMoved;
            }
        });
        m_rekey.Close();
    }
    const bool last = !range || range->rows < m_batchRows;
    if (last) {
        m_counted = CountRows(m_connection, m_table);
        m_progress.Remove();
    } else {
        m_progress.Write({range->last, m_done + batch.read});
    }
    m_connection.Commit();
    m_done += batch.read;
    m_counts.read += batch.read;
    m_counts.alreadyMoved += batch.alreadyMoved;
    return !last;
}

void BatchedRekey::Start(const std::optional<RekeyPosition>& position) {
    m_before = position ? position->rowsDone : 0;
    m_done = m_before;
    m_bar.emplace(stderr, isatty(STDERR_FILENO) != 0, CountRows(m_connection, m_table), m_before);
}

std::string BatchedRekey::WhatARollbackUndoes() const {
    if (m_done == 0) return "rolled back, nothing was changed";
    return "rolled back this batch: the " + std::to_string(m_done) +
           " rows before it are under the new key, and rekey --batch with the same keys goes on "
           "after them";
}

// COUNT(*) may read an index instead of the table, and rows may come and go
// between batches; those added behind the batches are not read.
void BatchedRekey::RequireEveryRowDone() const {
    if (m_done == m_counted) return;
    throw ToolError("rekeyed " + m_shownTable + " in batches, but read " + std::to_string(m_done) +
                    " rows where COUNT(*) counts " + std::to_string(m_counted) +
                    ": rows came or went while rekey ran, or an index of the table is damaged "
                    "(see PRAGMA integrity_check); run rekey again to move any row it missed");
}

}  // namespace veskdba
