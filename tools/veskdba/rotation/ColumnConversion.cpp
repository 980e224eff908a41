/*
 * Converts a column between plain and encoded, in one transaction or in batches that a later run
 * can go on from. RunWhole rewrites the values in place, unless a record shows that a batched run
 * stopped; then it copies everything again and ends with Finish. RunBatched calls Batch until it
 * returns false, each call in a new transaction that commits the copied rows together with the
 * record of the last key. Both share m_copy, which must be opened on a rowset before use and
 * closed before that rowset goes away, on the error paths too.
 */
#include "rotation/ColumnConversion.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "ToolError.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "rotation/ConversionSchema.h"
#include "rotation/RekeyRun.h"
#include "rotation/RowVisits.h"
#include "rotation/RowWrites.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

ProgressJob JobOf(const ConversionPlan& plan, const std::string& shown) {
    const std::string command = plan.encrypting ? "encrypt" : "decrypt";
    return {QuoteIdentifier(plan.table) + "." + QuoteIdentifier(plan.target),
            shown + " has " + (plan.encrypting ? "an encryption" : "a decryption"),
            "--key is not its key: run " + command + " with that key to finish it"};
}

// The key of the encoded column, as the record names the keys a job reads
// and writes under.
CTarnBpEncryptionKey KeyRead(const ConversionPlan& plan, const CTarnBpEncryptionKey& key) {
    // Only decrypting an EncodeEA column reads under the key. Other jobs name a default key here,
    // so at most one of KeyRead and KeyWritten gives the real one.
    return plan.encrypting || plan.encoding != CVeskDBARowset1::EncodeEA ? CTarnBpEncryptionKey()
                                                                         : key;
}
CTarnBpEncryptionKey KeyWritten(const ConversionPlan& plan, const CTarnBpEncryptionKey& key) {
    return plan.encrypting && plan.encoding == CVeskDBARowset1::EncodeEA ? key
                                                                         : CTarnBpEncryptionKey();
}

bool OnTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace

// The later members are built from m_plan, not from `plan`, which has been moved from by then.
// This relies on the order of declaration in the class: m_plan, then m_shown, then m_progress and
// m_copy.
ColumnConversion::ColumnConversion(Connection& connection, ConversionPlan plan,
                                   const CTarnBpEncryptionKey& key, bool emptyAsNull)
    : m_connection(connection),
      m_plan(std::move(plan)),
      m_shown("column " + Cp932ToUtf8Lenient(m_plan.encrypting ? m_plan.source : m_plan.finalName) +
              " of " + Cp932ToUtf8Lenient(m_plan.table)),
      m_key(key),
      m_progress(connection, JobOf(m_plan, m_shown), KeyRead(m_plan, key), KeyWritten(m_plan, key)),
      m_copy(m_plan.source, m_plan.target, m_plan.targetLimit, emptyAsNull) {}

ConversionCounts ColumnConversion::RunWhole() {
    m_connection.StartTransaction();
    bool wrote = false;
    try {
        // A record means that the target column exists and holds the rows of some batches, so the
        // in-place way is closed and the copy has to be completed instead.
        const std::optional<RekeyPosition> position = m_progress.Read();
        if (position) {
            wrote = true;
            CopyAll();
            Finish(true);
        } else {
            RequireNoStrayTarget();
            CheckValues();
            // Set before the first write rather than after it, so that a failure halfway through
            // the conversion is reported as one that may have written. The two checks above only
            // read.
            wrote = true;
            ConvertInPlace();
        }
        m_connection.Commit();
        return m_counts;
    } catch (const ToolError& error) {
        m_copy.Close();
        ThrowRolledBack(m_connection, m_connection.Target(), m_plan.table, wrote, error,
                        "rolled back, nothing was changed");
    }
}

// The encoded column has the encoded name while its values are rewritten:
// encrypt renames first, decrypt last.
void ColumnConversion::ConvertInPlace() {
    const std::string& encoded = m_plan.encrypting ? m_plan.target : m_plan.source;
    // Values written through the library are encoded only while the column bears the encoded name.
    // For the same reason decrypt keeps that name until the last value has been decoded, and
    // renames below.
    if (m_plan.encrypting) RenameColumn(m_connection, m_plan.table, m_plan.source, encoded);
    const unsigned long long counted = CountRows(m_connection, m_plan.table);
    {
        Ref<CVeskDBARowset1> rowset = OpenAll();
        RequireEncoding(*rowset, encoded);
        ProgressBar bar(stderr, OnTerminal(), counted);
        // Encrypt reads as stored and writes through the library; decrypt does the reverse.
        m_copy.OpenInPlace(*rowset, encoded, !m_plan.encrypting);
        m_counts.copied = VisitRows(
            *rowset, bar, 0, [&](unsigned long long row) { m_copy.Copy(RowLabel(*rowset, row)); });
        m_copy.Close();
    }
    // A walk that missed rows would leave them in the old form under the new name, so a difference
    // throws here and the transaction is rolled back.
    RequireEveryRowRead(m_counts.copied, counted);
    if (!m_plan.encrypting) RenameColumn(m_connection, m_plan.table, encoded, m_plan.finalName);
}

// What a batched run left, copied whole again.
void ColumnConversion::CopyAll() {
    Ref<CVeskDBARowset1> rowset = OpenAll();
    ProgressBar bar(stderr, OnTerminal(), CountRows(m_connection, m_plan.table));
    m_copy.Open(*rowset);
    m_counts.copied = VisitRows(
        *rowset, bar, 0, [&](unsigned long long row) { m_copy.Copy(RowLabel(*rowset, row)); });
    m_copy.Close();
}

Ref<CVeskDBARowset1> ColumnConversion::OpenAll() {
    return m_connection.OpenRowset(SelectAllFrom(m_plan.table), TARNDBA_UPDATABLE,
                                   "cannot open table " + Cp932ToUtf8Lenient(m_plan.table));
}

// The library derives the encoding from the column's name and declared type, so the plan's wish is
// compared with what the library makes of the real column.
void ColumnConversion::RequireEncoding(CVeskDBARowset1& rowset, const std::string& encoded) const {
    if (ColumnEncoding(rowset, CString(encoded.c_str())) == m_plan.encoding) return;
    throw ToolError(m_shown + " would not be encoded as asked: the library takes " +
                    Cp932ToUtf8Lenient(encoded) + " of its declared type for another encoding");
}

void ColumnConversion::RequireEveryRowRead(unsigned long long read,
                                           unsigned long long counted) const {
    if (read == counted) return;
    throw ToolError("read " + std::to_string(read) + " rows of " +
                    Cp932ToUtf8Lenient(m_plan.table) + ", but COUNT(*) counts " +
                    std::to_string(counted) +
                    ": an index of the table may be damaged (see PRAGMA integrity_check)");
}

ConversionCounts ColumnConversion::RunBatched(unsigned long long batchRows) {
    RowOrder order(m_connection, m_plan.table, m_plan.encrypting ? "encrypt" : "decrypt");
    // Lives across the batches so that one bar covers the whole run; Batch makes it at its first
    // call.
    std::optional<ProgressBar> bar;
    while (true) {
        m_connection.StartTransaction();
        bool wrote = false;
        try {
            if (!Batch(order, batchRows, bar, wrote)) return m_counts;
        } catch (const ToolError& error) {
            m_copy.Close();
            // The bar is ended before the error is thrown on, as the rollback leaves it nothing
            // more to show.
            bar.reset();
            ThrowRolledBack(m_connection, m_connection.Target(), m_plan.table, wrote, error,
                            WhatARollbackUndoes());
        }
    }
}

// The record is read again by each batch: it holds the position that the
// last commit left. The last batch goes on with the check and the swap.
bool ColumnConversion::Batch(RowOrder& order, unsigned long long batchRows,
                             std::optional<ProgressBar>& bar, bool& wrote) {
    const std::optional<RekeyPosition> position = m_progress.Read();
    // Only the first batch of this run takes over the rows of earlier runs. With 4 rows on record,
    // `before` and m_done start at 4 and the bar starts there too.
    if (!bar) {
        m_counts.before = position ? position->rowsDone : 0;
        m_done = m_counts.before;
        bar.emplace(stderr, OnTerminal(), CountRows(m_connection, m_plan.table), m_done);
    }
    if (!position) AddTarget();
    wrote = true;
    const std::optional<KeyRange> range = order.NextBatch(
        position ? std::optional<long long>(position->lastKey) : std::nullopt, batchRows);
    if (range) CopyRange(order, *range, *bar);
    // A full batch may have rows after it, a shorter one cannot. With batches of 2, 5 rows go as
    // 2, 2 and 1, and the third goes on to Finish; 4 rows go as 2 and 2, and a third call finds no
    // range and only finishes.
    if (range && range->rows == batchRows) {
        // The record is committed with the rows it speaks of, so it can neither run ahead of them
        // nor fall behind.
        m_progress.Write({range->last, m_done + range->rows});
        m_connection.Commit();
        // Moved on only after the commit, because WhatARollbackUndoes reports m_done as rows that
        // are kept.
        m_done += range->rows;
        return true;
    }
    bar.reset();
    // A table smaller than one batch reaches this point without a record ever written, and then
    // there is none to remove.
    Finish(position.has_value());
    m_connection.Commit();
    return false;
}

void ColumnConversion::CheckValues() {
    // Without a limit on the target there is no value to refuse, and the extra pass over the table
    // is saved.
    if (!m_plan.targetLimit) return;
    Ref<CVeskDBARowset1> rowset =
        m_connection.OpenRowset(SelectAllFrom(m_plan.table), TARNDBA_READONLY,
                                "cannot open table " + Cp932ToUtf8Lenient(m_plan.table));
    ProgressBar silent(stderr, false, 0);  // the copy's bar follows
    m_copy.Open(*rowset);
    VisitRows(*rowset, silent, 0,
              [&](unsigned long long row) { m_copy.Check(RowLabel(*rowset, row)); });
    m_copy.Close();
}

void ColumnConversion::RequireNoStrayTarget() const {
    // Reached only when no record was found, so a target column that exists was not left by a
    // batched run, and its values must not be overwritten.
    if (!m_plan.targetExists) return;
    throw ToolError(Cp932ToUtf8Lenient(m_plan.table) + " has a column " +
                    Cp932ToUtf8Lenient(m_plan.target) +
                    " already, and no record of a run that added it: drop it or rename it first");
}

// The first batch of a run that no earlier run began.
void ColumnConversion::AddTarget() {
    RequireNoStrayTarget();
    // Goes before the column is added, so that a refused value leaves the table as it was.
    // ColumnCopy::Open copes with the target that is still missing.
    CheckValues();
    AddColumn(m_connection, m_plan.table, m_plan.target, m_plan.declaredType);
}

// The rows are read after they are locked, so that they are as the last
// write before the lock left them.
void ColumnConversion::CopyRange(RowOrder& order, const KeyRange& range, ProgressBar& bar) {
    order.Lock(range);
    Ref<CVeskDBARowset1> rowset = order.Open(range);
    m_copy.Open(*rowset);
    const std::vector<EncodedColumn> texts = {m_copy.Target()};
    std::optional<RowWrites> writes;
    // Gathered writes need a key column to address rows by, and serve only encoded texts. BLOBs,
    // decryption and tables without such a column are written row by row through the rowset.
    if (order.Key().column && !texts.front().isBLOB && m_plan.encrypting) {
        writes.emplace(m_connection, *rowset, order.Table(), order.Key().sql, *order.Key().column,
                       texts, m_key);
        // Has to follow Open, which clears the writer.
        m_copy.WriteTextsThrough(&*writes);
    }
    m_counts.copied += VisitRows(
        *rowset, bar, m_done, [&](unsigned long long row) { m_copy.Copy(RowLabel(*rowset, row)); });
    // The texts still held by `writes` must reach the table before Batch records this range as
    // done.
    if (writes) writes->Flush();
    m_copy.Close();
}

// The source goes only once every row reads alike in both columns, with
// other writers held off: a row written behind the copy is copied again.
void ColumnConversion::Finish(bool recorded) {
    // The lock comes first, so that the count, the comparison and the swap all see the same rows.
    LockTable(m_connection, m_plan.table);
    const unsigned long long counted = CountRows(m_connection, m_plan.table);
    unsigned long long read = 0;
    {
        Ref<CVeskDBARowset1> rowset = OpenAll();
        RequireEncoding(*rowset, m_plan.encrypting ? m_plan.target : m_plan.source);
        ProgressBar bar(stderr, OnTerminal(), counted);
        m_copy.Open(*rowset);
        read = VisitRows(*rowset, bar, 0, [&](unsigned long long row) {
            const std::string label = RowLabel(*rowset, row);
            // A row updated after its batch was committed has a new value in the source and the
            // old one in the target; it is copied again here, before the source is dropped.
            if (m_copy.Matches(label)) return;
            m_copy.Copy(label);
            ++m_counts.recopied;
        });
        m_copy.Close();
    }
    // Last chance to stop: after the swap the source's values are gone, so a row that the walk
    // missed would be lost.
    RequireEveryRowRead(read, counted);
    ReplaceColumn(m_connection, m_plan.table, m_plan.source, m_plan.target, m_plan.finalName);
    if (recorded) m_progress.Remove();
}

std::string ColumnConversion::WhatARollbackUndoes() const {
    if (m_done == 0) return "rolled back, nothing was changed";
    return "rolled back this batch: the " + std::to_string(m_done) +
           " rows before it are copied, and the same command with --batch goes on after them";
}

void PrintConversion(const ConversionPlan& plan, const ConversionCounts& counts,
                     const std::string& how) {
    // Rows of this run only. If an earlier run did 2 of 5 rows, this prints 3 rows, then "after 2
    // that an earlier run did".
    const unsigned long long rows = counts.copied;
    std::printf("%s column %s of %s: %llu row%s%s, stored in %s from now on",
                plan.encrypting ? "encrypted" : "decrypted",
                Cp932ToUtf8Lenient(plan.encrypting ? plan.source : plan.finalName).c_str(),
                Cp932ToUtf8Lenient(plan.table).c_str(), rows, rows == 1 ? "" : "s", how.c_str(),
                Cp932ToUtf8Lenient(plan.finalName).c_str());
    if (counts.before > 0) std::printf(", after %llu that an earlier run did", counts.before);
    if (counts.recopied > 0) {
        std::printf(", %llu copied again by the final check", counts.recopied);
    }
    std::printf("\n");
}

}  // namespace veskdba
