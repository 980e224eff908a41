// veskdba update DB TABLE KEY=VALUE COLUMN=VALUE... [--null COLUMN]... [--key FILE]
#include <cstdio>
#include <vector>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/Assignment.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"
#include "session/RowAddress.h"
#include "session/RowValues.h"

namespace veskdba {
namespace {

// How many rows `row` addresses, counting no further than 2.
int CountAddressed(Connection& connection, const std::string& source, const std::string& table,
                   const RowAddress& row, const std::string& what) {
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(source, TARNDBA_READONLY, what);
    int found = 0;
    while (found < 2 && MoveToRow(*rowset, table, row, what)) ++found;
    return found;
}

// Refuses a ROW that matches no row, or more than one: update changes one.
void RequireOneRow(Connection& connection, const std::string& source, const std::string& table,
                   const RowAddress& row, const std::string& shownTable) {
    const std::string what = "cannot read " + row.shown + " of " + shownTable;
    const int found = CountAddressed(connection, source, table, row, what);
    if (found == 0) {
        throw ToolError("there is no " + row.shown + " in " + shownTable + "; nothing was changed");
    }
    if (found > 1) {
        throw ToolError("more than one row of " + shownTable + " is the " + row.shown +
                        ", and update changes one: name the row by a unique key; nothing was "
                        "changed");
    }
}

}  // namespace

void RunUpdate(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.Arguments();
    const std::string& shownTable = arguments.at(0);
    const std::string table = Utf8ToCp932(shownTable, "TABLE");
    const RowAddress row = ParseRow(arguments.at(1));
    std::vector<Assignment> assignments = invocation.Assignments(2);
    const CVeskDBAEncryptionKey key = invocation.KeyPair();

    Connection connection(invocation.Target(), key);
    // The count, the key check and the write see the table as one state; a
    // failure leaves the transaction to the closing connection, which rolls
    // it back.
    connection.StartTransaction();
    const std::string what = "cannot open table " + shownTable;
    const std::string source = RowsetSource(connection, table, row, what);
    Ref<CVeskDBARowset1> rowset = connection.OpenRowset(source, TARNDBA_UPDATABLE, what);
    WarnOfUnencodedPrefixes(*rowset, stderr);

    const std::vector<Setting> settings =
        PrepareSettings(*rowset, table, std::move(assignments), key);
    invocation.ProveWriteKey(connection, table, WritesEncrypted(*rowset, settings));
    RequireOneRow(connection, source, table, row, shownTable);

    if (!MoveToRow(*rowset, table, row, "cannot read " + row.shown + " of " + shownTable)) {
        throw ToolError(row.shown + " of " + shownTable +
                        " is gone while it was read; nothing was changed");
    }
    WriteSettings(*rowset, settings);
    connection.Commit();
    std::printf("updated %s of %s\n", row.shown.c_str(), shownTable.c_str());
}

}  // namespace veskdba
