/*
 * Tallies what became of the rows, prints the tally, labels a row for messages, and ends a failed
 * run by rolling back and throwing. The last of these judges whether the rollback worked from its
 * own result and from a read of the table, then words the error by the outcome and by the kind of
 * database.
 */
#include "rotation/RekeyRun.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "input/TextCodec.h"

namespace veskdba {
namespace {

// What a failed rollback leaves. SQLite leaves a rollback that it cannot
// finish (a file-size limit, a full disk) to the next connection that opens
// the database, which needs the journal beside it to do so; a server discards
// an open transaction when its connection goes.
std::string WhatAFailedRollbackLeaves(const ConnectionTarget& target) {
    // Any provider but SQLite is taken for a server.
    if (strcasecmp(target.provider.c_str(), "SQLite") != 0) {
        return ": the server discards the transaction's changes when the connection closes";
    }
    std::string left =
        ": the database holds part of the changes until it is opened again once the cause is "
        "gone, when SQLite finishes the rollback";
    std::error_code ignored;
    // The overload with an error code does not throw, which would replace the error being
    // reported; if the look-up fails, the advice on the journal is left out.
    if (std::filesystem::exists(target.dataSource + "-journal", ignored)) {
        const std::string journal = Cp932ToUtf8Lenient(target.dataSource) + "-journal";
        left += " from " + journal + ". Keep " + journal +
                " beside the database until then: without it the changes stay half made";
    }
    return left;
}

// Counts the rows just to make the database read the table, and hands a failure back as a value so
// that ThrowRolledBack can join it to the first error.
std::optional<ToolError> ReadFailure(Connection& connection, const std::string& table) {
    try {
        CountRows(connection, table);
        return std::nullopt;
    } catch (const ToolError& failure) {
        return failure;
    }
}

}  // namespace

void RekeyCounts::Count(RowRekey::Outcome outcome) {
    // Goes up whatever the outcome, so `read` is the sum of the three tallies below;
    // movedByFinalPass is not touched here.
    ++read;
    if (outcome == RowRekey::Outcome::kMoved) ++moved;
    if (outcome == RowRekey::Outcome::kAlreadyMoved) ++alreadyMoved;
    if (outcome == RowRekey::Outcome::kNothing) ++nothing;
}

void RekeyCounts::Add(const RekeyCounts& batch) {
    read += batch.read;
    moved += batch.moved;
    alreadyMoved += batch.alreadyMoved;
    nothing += batch.nothing;
    movedByFinalPass += batch.movedByFinalPass;
}

// With 3 moved, 1 of them by the final pass, and 2 already moved: "rekeyed 3 rows of docs in
// batches of 2, 1 of them found by a final pass, left 2 already under the new key". Tallies of
// zero are left out, except for the moved rows.
void PrintCounts(const RekeyCounts& counts, const std::string& tableName, const std::string& how) {
    std::printf("rekeyed %llu row%s of %s%s", counts.moved, counts.moved == 1 ? "" : "s",
                tableName.c_str(), how.c_str());
    if (counts.movedByFinalPass > 0) {
        std::printf(", %llu of them found by a final pass", counts.movedByFinalPass);
    }
    if (counts.alreadyMoved > 0) {
        std::printf(", left %llu already under the new key", counts.alreadyMoved);
    }
    if (counts.nothing > 0) {
        std::printf(", %llu without an encrypted value", counts.nothing);
    }
    std::printf("\n");
}

std::string RowLabel(CVeskDBARowset1& rowset, unsigned long long ordinal) {
    std::string label = "row " + std::to_string(ordinal);
    CString name;
    CString value;
    int isBLOB = 0;
    int isNull = 0;
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    // A BLOB, an encoded column, a NULL or a failed call leaves the label at "row 7" instead of
    // "row 7 (id = 42)": nothing is thrown, as the label may be wanted for another error.
    if (rowset.GetColumnName(1UL, name) && rowset.IsBLOB(1UL, isBLOB) && !isBLOB &&
        !rowset.IsEncodeColumn(1U, type) && rowset.GetColumn(1UL, value, isNull) && !isNull) {
        label +=
            " (" + Cp932ToUtf8Lenient(name.str()) + " = " + Cp932ToUtf8Lenient(value.str()) + ")";
    }
    return label;
}

void ThrowRolledBack(Connection& connection, const ConnectionTarget& target,
                     const std::string& table, bool mayHaveWritten, const ToolError& error,
                     const std::string& rolledBack) {
    std::vector<ErrorRecord> records = error.Records();
    std::optional<ToolError> rollbackFailure = connection.Rollback();
    // Without writes a failed rollback does not matter. With writes, a rollback that reports
    // success still has to pass the read; one that reports failure is not read after, and its own
    // error is kept.
    if (!mayHaveWritten) rollbackFailure.reset();  // there was nothing to undo
    if (mayHaveWritten && !rollbackFailure) rollbackFailure = ReadFailure(connection, table);
    if (!rollbackFailure) {
        throw ToolError(std::string(error.what()) + "; " + rolledBack, std::move(records));
    }
    // The first error's records stay in front, followed by those of the rollback or of the read.
    records.insert(records.end(), rollbackFailure->Records().begin(),
                   rollbackFailure->Records().end());
    throw ToolError(
        std::string(error.what()) + "; the rollback failed too" + WhatAFailedRollbackLeaves(target),
        std::move(records));
}

}  // namespace veskdba
