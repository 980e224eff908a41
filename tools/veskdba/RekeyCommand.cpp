// veskdba rekey DB TABLE --old-key FILE --new-key FILE
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "ColumnNames.h"
#include "Commands.h"
#include "EncryptedColumns.h"
#include "ErrorReport.h"
#include "KeyFile.h"
#include "ProgressBar.h"
#include "RowRekey.h"
#include "RowVisits.h"
#include "SqlText.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {
namespace {

CTarnBpEncryptionKey RequiredKey(const Invocation& invocation, const std::string& option) {
    const std::optional<std::string> file = invocation.Option(option);
    if (!file) throw UsageError(option + " FILE is missing");
    return ReadKeyFile(*file);
}

// "row N", with the value of the first column when it is plain text (most
// often the key), so that a failing row can be found again.
std::string RowLabel(CVeskDBARowset1& rowset, unsigned long long ordinal) {
    std::string label = "row " + std::to_string(ordinal);
    CString name;
    CString value;
    int isBLOB = 0;
    int isNull = 0;
    CVeskDBARowset1::ColumnType type = CVeskDBARowset1::EncodeNone;
    if (rowset.GetColumnName(1UL, name) && rowset.IsBLOB(1UL, isBLOB) && !isBLOB &&
        !rowset.IsEncodeColumn(1U, type) && rowset.GetColumn(1UL, value, isNull) && !isNull) {
        label +=
            " (" + Cp932ToUtf8Lenient(name.str()) + " = " + Cp932ToUtf8Lenient(value.str()) + ")";
    }
    return label;
}

struct RekeyCounts {
    unsigned long long read = 0;
    unsigned long long alreadyMoved = 0;
};

// Every row, each moved by `rekey`; the count taken first must match the rows
// read, or a damaged index (which COUNT(*) may read instead of the table) or a
// concurrent writer has made them differ.
RekeyCounts RekeyRows(CVeskDBARowset1& rowset, RowRekey& rekey, unsigned long long total,
                      const std::string& tableName) {
    RekeyCounts counts;
    ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0, total);
    counts.read = VisitRows(rowset, progress, 0, [&](unsigned long long row) {
        if (rekey.Rekey(RowLabel(rowset, row)) == RowRekey::Outcome::kAlreadyMoved) {
            ++counts.alreadyMoved;
        }
    });
    progress.Finish();
    if (counts.read != total) {
        throw ToolError("read " + std::to_string(counts.read) + " rows of " + tableName +
                        ", but COUNT(*) counts " + std::to_string(total) +
                        ": an index of the table may be damaged (see PRAGMA integrity_check), " +
                        "or rows came or went while rekey ran");
    }
    return counts;
}

// What a failed rollback leaves. SQLite leaves a rollback that it cannot
// finish (a file-size limit, a full disk) to the next connection that opens
// the database, which needs the journal beside it to do so; a server discards
// an open transaction when its connection goes.
std::string WhatAFailedRollbackLeaves(const ConnectionTarget& target) {
    if (strcasecmp(target.provider.c_str(), "SQLite") != 0) {
        return ": the server discards the transaction's changes when the connection closes";
    }
    std::string left =
        ": the database holds part of the changes until it is opened again once the cause is "
        "gone, when SQLite finishes the rollback";
    std::error_code ignored;
    if (std::filesystem::exists(target.dataSource + "-journal", ignored)) {
        const std::string journal = Cp932ToUtf8Lenient(target.dataSource) + "-journal";
        left += " from " + journal + ". Keep " + journal +
                " beside the database until then: without it the changes stay half made";
    }
    return left;
}

std::optional<ToolError> ReadFailure(Connection& connection, const std::string& table) {
    try {
        CountRows(connection, table);
        return std::nullopt;
    } catch (const ToolError& failure) {
        return failure;
    }
}

// The failure as the user must hear it: rolled back, or what is left when the
// rollback failed. Once rows may have been written (the table could be
// counted), a read of the table after the rollback proves that SQLite has put
// the old pages back: it leaves that undone, and the journal hot, when its
// rollback meets an I/O error.
[[noreturn]] void ThrowRolledBack(Connection& connection, const ConnectionTarget& target,
                                  const std::string& table, bool mayHaveWritten,
                                  const ToolError& error) {
    std::vector<ErrorRecord> records = error.Records();
    std::optional<ToolError> rollbackFailure = connection.Rollback();
    if (!mayHaveWritten) rollbackFailure.reset();  // there was nothing to undo
    if (mayHaveWritten && !rollbackFailure) rollbackFailure = ReadFailure(connection, table);
    if (!rollbackFailure) {
        throw ToolError(std::string(error.what()) + "; rolled back, nothing was changed",
                        std::move(records));
    }
    records.insert(records.end(), rollbackFailure->Records().begin(),
                   rollbackFailure->Records().end());
    throw ToolError(
        std::string(error.what()) + "; the rollback failed too" + WhatAFailedRollbackLeaves(target),
        std::move(records));
}

}  // namespace

void RunRekey(const Invocation& invocation) {
    const std::string& tableName = invocation.Arguments().at(0);
    const std::string table = Utf8ToCp932(tableName, "TABLE");
    const CTarnBpEncryptionKey oldKey = RequiredKey(invocation, "--old-key");
    const CTarnBpEncryptionKey newKey = RequiredKey(invocation, "--new-key");
    const ConnectionTarget target = invocation.Target();

    // Read with the old key, written with the new one.
    Connection connection(target, CVeskDBAEncryptionKey(oldKey, newKey));
    connection.StartTransaction();
    RekeyCounts counts;
    bool counted = false;
    try {
        const unsigned long long total = CountRows(connection, table);
        counted = true;
        Ref<CVeskDBARowset1> rowset =
            connection.OpenRowset(table, TARNDBA_UPDATABLE, "cannot open table " + tableName);
        WarnOfUnencodedPrefixes(*rowset, stderr);
        std::vector<EncodedColumn> columns = FindEncryptedColumns(*rowset);
        if (columns.empty()) {
            rowset = Ref<CVeskDBARowset1>();
            connection.Rollback();  // nothing was written: a failure changes nothing
            std::printf("%s has no encrypted columns: nothing to rekey\n", tableName.c_str());
            return;
        }
        RowRekey rekey(*rowset, newKey, std::move(columns));
        counts = RekeyRows(*rowset, rekey, total, tableName);
        connection.Commit();
    } catch (const ToolError& error) {
        ThrowRolledBack(connection, target, table, counted, error);
    }
    const unsigned long long moved = counts.read - counts.alreadyMoved;
    std::printf("rekeyed %llu row%s of %s", moved, moved == 1 ? "" : "s", tableName.c_str());
    if (counts.alreadyMoved > 0) {
        std::printf(", left %llu already under the new key", counts.alreadyMoved);
    }
    std::printf("\n");
}

}  // namespace veskdba
