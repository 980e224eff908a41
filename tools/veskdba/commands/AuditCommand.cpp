// veskdba audit DB TABLE [--key FILE]... [--format table|json]
#include <unistd.h>

#include <cstdio>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/KeyFile.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "rotation/AuditReport.h"
#include "rotation/RowVisits.h"
#include "rotation/TableAudit.h"

namespace veskdba {
namespace {

std::string AuditFormat(const Invocation& invocation) {
    const std::string format = invocation.Option("--format").value_or("table");
    if (format != "table" && format != "json") {
        throw UsageError("--format must be table or json, not '" + format + "'");
    }
    return format;
}

// One value reads as "1 value of T is readable", two as "2 values of T are readable"; the hint
// about --key is added only when no key was given.
std::string UnreadableMessage(unsigned long long unreadable, const std::string& table,
                              bool keysGiven) {
    return std::to_string(unreadable) + (unreadable == 1 ? " value" : " values") + " of " + table +
           (unreadable == 1 ? " is" : " are") + " readable under none of the keys given" +
           (keysGiven ? "" : " (give them with --key FILE)");
}

// Data in the clear where the column asks for encryption.
std::string UnencryptedMessage(unsigned long long unencrypted, const std::string& table) {
    return std::to_string(unencrypted) + (unencrypted == 1 ? " BLOB" : " BLOBs") + " of " + table +
           (unencrypted == 1 ? " is" : " are") +
           " stored without a key in an encrypted column, unencrypted (rekey encrypts " +
           (unencrypted == 1 ? "it" : "them") + " under its new key)";
}

}  // namespace

void RunAudit(const Invocation& invocation) {
    const std::string& tableName = invocation.Arguments().at(0);
    const std::string table = Utf8ToCp932(tableName, "TABLE");
    const std::string format = AuditFormat(invocation);
    std::vector<AuditKey> keys;
    // The key files are read before the connection opens, so one that cannot be read ends the
    // command first.
    for (const std::string& file : invocation.Options("--key")) {
        keys.push_back({file, ReadKeyFile(file)});
    }

    // Opened without a key, the library decodes nothing: the audit reads the
    // stored values and tries each key itself.
    Connection connection(invocation.Target(), CVeskDBAEncryptionKey());
    // The count only sets the total of the progress bar: unlike rekey, the audit does not compare
    // it with the rows read, and the report gets the latter.
    const unsigned long long total = CountRows(connection, table);
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(SelectAllFrom(table), TARNDBA_READONLY,
                                                        "cannot open table " + tableName);
    TableAudit audit(*rowset, std::move(keys));
    // Clear columns go into the report but add nothing to the problems below, so they alone do not
    // fail the command.
    const std::vector<ClearColumn> clear = FindClearColumns(*rowset);
    unsigned long long rows = 0;
    {
        // The bar has its own block, so it is gone before the report is written.
        ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0, total);
        // VisitRows walks the rowset that the audit was built on, so CountRow needs only a label
        // for the row.
        rows = VisitRows(*rowset, progress, 0, [&](unsigned long long row) {
            audit.CountRow("row " + std::to_string(row));
        });
    }
    const AuditReport report{tableName, rows, audit, clear};
    if (format == "json") {
        WriteAuditJson(report, stdout);
    } else {
        WriteAuditText(report, stdout);
    }
    std::string problems;
    if (audit.Unreadable() > 0) {
        problems = UnreadableMessage(audit.Unreadable(), tableName, !audit.Keys().empty());
    }
    // With 2 unreadable values and 1 unencrypted BLOB the message holds both findings joined by ";
    // ", and with the BLOB alone it starts without the separator.
    if (audit.Unencrypted() > 0) {
        problems +=
            (problems.empty() ? "" : "; ") + UnencryptedMessage(audit.Unencrypted(), tableName);
    }
    if (!problems.empty()) {
        // Findings fail the command only once the whole report is written; the flush puts its
        // buffered text ahead of the error reported afterwards.
        std::fflush(stdout);
        throw ToolError(problems);
    }
}

}  // namespace veskdba
