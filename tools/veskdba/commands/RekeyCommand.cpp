// veskdba rekey DB TABLE --old-key FILE --new-key FILE [--batch N]
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/KeyFile.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ProgressBar.h"
#include "rotation/BatchedRekey.h"
#include "rotation/KeyProof.h"
#include "rotation/KeyTrials.h"
#include "rotation/RekeyProgress.h"
#include "rotation/RekeyRun.h"
#include "rotation/RowRekey.h"
#include "rotation/RowVisits.h"
#include "session/ColumnNames.h"
#include "session/EncryptedColumns.h"

namespace veskdba {
namespace {

CTarnBpEncryptionKey RequiredKey(const Invocation& invocation, const std::string& option) {
    const std::optional<std::string> file = invocation.Option(option);
    if (!file) throw UsageError(option + " FILE is missing");
    return ReadKeyFile(*file);
}

// Every row, each moved by `rekey`; the count taken first must match the rows
// read, or a damaged index (which COUNT(*) may read instead of the table) or a
// concurrent writer has made them differ.
RekeyCounts RekeyRows(CVeskDBARowset1& rowset, RowRekey& rekey, unsigned long long total,
                      const std::string& tableName) {
    RekeyCounts counts;
    ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0, total);
    VisitRows(rowset, progress, 0,
              [&](unsigned long long row) { counts.Count(rekey.Rekey(RowLabel(rowset, row))); });
    progress.Finish();
    if (counts.read != total) {
        throw ToolError("read " + std::to_string(counts.read) + " rows of " + tableName +
                        ", but COUNT(*) counts " + std::to_string(total) +
                        ": an index of the table may be damaged (see PRAGMA integrity_check), " +
                        "or rows came or went while rekey ran");
    }
    return counts;
}

// The columns to rekey, read from a rowset that fetches no row, with a
// warning for each column stored in the clear; none when there are none,
// which is said.
std::vector<EncodedColumn> ColumnsToRekey(Connection& connection, const std::string& table,
                                          const std::string& tableName) {
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(
        SelectAllFrom(table) + " LIMIT 0", TARNDBA_READONLY, "cannot open table " + tableName);
    WarnOfUnencodedPrefixes(*rowset, stderr);
    std::vector<EncodedColumn> columns = FindEncryptedColumns(*rowset);
    if (columns.empty()) {
        std::printf("%s has no encrypted columns: nothing to rekey\n", tableName.c_str());
    }
    return columns;
}

// In one transaction, which also ends a batched rekey of the same keys that
// a run left unfinished: its record goes with the commit.
RekeyCounts RekeyWholeTable(Connection& connection, const ConnectionTarget& target,
                            const std::string& table, const std::string& tableName,
                            const CTarnBpEncryptionKey& oldKey, const CTarnBpEncryptionKey& newKey,
                            bool allowUnproven) {
    RekeyProgress progress(connection, RekeyProgress::RekeyOf(table), oldKey, newKey);
    connection.StartTransaction();
    bool counted = false;
    try {
        const bool unfinished = progress.Read().has_value();
        const bool underOldKey = ProveRekeyKeys(connection, table, oldKey, newKey,
                                                unfinished ? kTextProofBits : 0, allowUnproven);
        const unsigned long long total = CountRows(connection, table);
        counted = true;
        Ref<CVeskDBARowset1> rowset = connection.OpenRowset(SelectAllFrom(table), TARNDBA_UPDATABLE,
                                                            "cannot open table " + tableName);
        RowRekey rekey(newKey);
        rekey.SetOldKeyProven(underOldKey);
        rekey.Open(*rowset, FindEncryptedColumns(*rowset));
        const RekeyCounts counts = RekeyRows(*rowset, rekey, total, tableName);
        rekey.Close();
        rowset = Ref<CVeskDBARowset1>();
        if (unfinished) progress.Remove();
        connection.Commit();
        return counts;
    } catch (const ToolError& error) {
        ThrowRolledBack(connection, target, table, counted, error,
                        "rolled back, nothing was changed");
    }
}

}  // namespace

void RunRekey(const Invocation& invocation) {
    const std::string& tableName = invocation.Arguments().at(0);
    const std::string table = Utf8ToCp932(tableName, "TABLE");
    const CTarnBpEncryptionKey oldKey = RequiredKey(invocation, "--old-key");
    const CTarnBpEncryptionKey newKey = RequiredKey(invocation, "--new-key");
    const std::optional<unsigned long long> batchRows = invocation.BatchRows();
    const bool allowUnproven = invocation.Flag(kAllowUnprovenKey);
    const ConnectionTarget target = invocation.Target();

    // Read with the old key, written with the new one.
    Connection connection(target, CVeskDBAEncryptionKey(oldKey, newKey));
    if (ColumnsToRekey(connection, table, tableName).empty()) return;
    if (!batchRows) {
        PrintCounts(
            RekeyWholeTable(connection, target, table, tableName, oldKey, newKey, allowUnproven),
            tableName, "");
        return;
    }
    BatchedRekey rekey(connection, target, table, oldKey, newKey, *batchRows);
    const RekeyCounts counts = rekey.Run(allowUnproven);
    std::string how = " in batches of " + std::to_string(*batchRows);
    if (rekey.RowsDoneBefore() > 0) {
        how += ", after " + std::to_string(rekey.RowsDoneBefore()) + " that an earlier run did";
    }
    PrintCounts(counts, tableName, how);
}

}  // namespace veskdba
