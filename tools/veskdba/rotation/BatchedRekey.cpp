#include "rotation/BatchedRekey.h"

#include <unistd.h>

#include "input/TextCodec.h"
#include "rotation/KeyProof.h"
#include "rotation/KeyTrials.h"
#include "rotation/RowVisits.h"
#include "rotation/RowWrites.h"
#include "session/EncryptedColumns.h"

namespace veskdba {
namespace {

// Writers that go on writing under the old key would keep the final passes
// going for ever.
constexpr int kMostFinalPasses = 10;

}  // namespace

BatchedRekey::BatchedRekey(Connection& connection, const ConnectionTarget& target,
                           const std::string& table, const CTarnBpEncryptionKey& oldKey,
                           const CTarnBpEncryptionKey& newKey, unsigned long long batchRows)
    : m_connection(connection),
      m_target(target),
      m_table(table),
      m_shownTable(Cp932ToUtf8Lenient(table)),
      m_oldKey(oldKey),
      m_newKey(newKey),
      m_batchRows(batchRows),
      m_order(connection, table),
      m_progress(connection, RekeyProgress::RekeyOf(table), oldKey, newKey),
      m_rekey(newKey) {}

RekeyCounts BatchedRekey::Run(bool allowUnproven) {
    ProveKeys(allowUnproven);
    while (InTransaction([&](bool& wrote) { return RekeyBatch(wrote); })) {
    }
    m_bar.reset();
    for (int pass = 1;; ++pass) {
        RekeyCounts counts;
        std::optional<long long> after;
        while (InTransaction([&](bool& wrote) { return FinalPassBatch(after, counts, wrote); })) {
        }
        m_counts.moved += counts.moved;
        m_counts.movedByFinalPass += counts.moved;
        if (counts.moved == 0) {
            RequireEveryRowRead(counts.read);
            return m_counts;
        }
        if (pass == kMostFinalPasses) {
            throw ToolError("rekeyed " + m_shownTable + " in batches, but each of " +
                            std::to_string(pass) +
                            " passes after the last batch found rows under the old key again: "
                            "stop the programs that write under the old key, and run rekey "
                            "again");
        }
    }
}

bool BatchedRekey::InTransaction(const std::function<bool(bool&)>& work) {
    m_connection.StartTransaction();
    bool wrote = false;
    try {
        return work(wrote);
    } catch (const ToolError& error) {
        m_rekey.Close();
        m_bar.reset();
        ThrowRolledBack(m_connection, m_target, m_table, wrote, error, WhatARollbackUndoes());
    }
}

// A record of this rekey was written under both keys by the run that proved
// them: its check texts count as proof.
void BatchedRekey::ProveKeys(bool allowUnproven) {
    InTransaction([&](bool&) {
        const double recordProofBits = m_progress.Read() ? kTextProofBits : 0;
        m_rekey.SetOldKeyProven(ProveRekeyKeys(m_connection, m_table, m_oldKey, m_newKey,
                                               recordProofBits, allowUnproven));
        m_connection.Commit();
        return false;
    });
}

// The record is read again by each batch: it holds the position that the
// last commit left.
bool BatchedRekey::RekeyBatch(bool& wrote) {
    const std::optional<RekeyPosition> position = m_progress.Read();
    if (!m_bar) Start(position);
    const std::optional<KeyRange> range = m_order.NextBatch(
        position ? std::optional<long long>(position->lastKey) : std::nullopt, m_batchRows);
    wrote = true;  // the rows, or the record
    RekeyCounts batch;
    m_bar->SetKept(WhatARollbackUndoes());
    if (range) RekeyRange(*range, *m_bar, m_done, batch);
    const bool last = !range || range->rows < m_batchRows;
    if (last) {
        m_progress.Remove();
    } else {
        m_progress.Write({range->last, m_done + batch.read});
    }
    m_connection.Commit();
    m_done += batch.read;
    m_counts.Add(batch);
    return !last;
}

// The pass keeps no record: a run stopped in it has removed the record with
// its last batch, and the next run walks the whole table again.
bool BatchedRekey::FinalPassBatch(std::optional<long long>& after, RekeyCounts& pass, bool& wrote) {
    const std::optional<KeyRange> range = m_order.NextBatch(after, m_batchRows);
    wrote = true;
    if (range) {
        ProgressBar silent(stderr, false, 0);
        RekeyRange(*range, silent, pass.read, pass);
        after = range->last;
    }
    const bool last = !range || range->rows < m_batchRows;
    if (last) m_counted = CountRows(m_connection, m_table);
    m_connection.Commit();
    return !last;
}

// The rows are read after they are locked, so that they are as the last
// write before the lock left them.
void BatchedRekey::RekeyRange(const KeyRange& range, ProgressBar& bar, unsigned long long before,
                              RekeyCounts& counts) {
    m_order.Lock(range);
    Ref<CVeskDBARowset1> rowset = m_order.Open(range);
    std::vector<EncodedColumn> columns = FindEncryptedColumns(*rowset);
    std::vector<EncodedColumn> texts;
    for (const EncodedColumn& column : columns) {
        if (!column.isBLOB) texts.push_back(column);
    }
    std::optional<RowWrites> writes;
    if (m_order.Key().column) {
        writes.emplace(m_connection, *rowset, m_order.Table(), m_order.Key().sql,
                       *m_order.Key().column, texts, m_newKey);
    }
    m_rekey.Open(*rowset, std::move(columns), writes ? &*writes : nullptr);
    VisitRows(*rowset, bar, before,
              [&](unsigned long long row) { counts.Count(m_rekey.Rekey(RowLabel(*rowset, row))); });
    if (writes) writes->Flush();
    m_rekey.Close();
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

// COUNT(*) may read an index instead of the table.
void BatchedRekey::RequireEveryRowRead(unsigned long long read) const {
    if (read == m_counted) return;
    throw ToolError("rekeyed " + m_shownTable + " in batches, but read " + std::to_string(read) +
                    " rows where COUNT(*) counts " + std::to_string(m_counted) +
                    ": rows came or went while rekey ran, or an index of the table is damaged "
                    "(see PRAGMA integrity_check); run rekey again to move any row it missed");
}

}  // namespace veskdba
