// veskdba insert DB TABLE COLUMN=VALUE... [--null COLUMN]... [--key FILE]
#include <cstdio>
#include <vector>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/Assignment.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "session/ColumnNames.h"
#include "session/RowValues.h"

namespace veskdba {

void RunInsert(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.Arguments();
    const std::string table = Utf8ToCp932(arguments.at(0), "TABLE");
    std::vector<Assignment> assignments = invocation.Assignments(1);
    const CVeskDBAEncryptionKey key = invocation.KeyPair();

    Connection connection(invocation.Target(), key);
    // The key check and the write see the table as it is, not as a rekey
    // running meanwhile leaves it; a failure leaves the transaction to the
    // closing connection, which rolls it back.
    connection.StartTransaction();
    // A rowset of no rows adds one: it reads none of the table's.
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(SelectAllFrom(table) + " LIMIT 0", TARNDBA_UPDATABLE,
                              "cannot open table " + arguments.at(0));
    WarnOfUnencodedPrefixes(*rowset, stderr);

    const std::vector<Setting> settings =
        PrepareSettings(*rowset, table, std::move(assignments), key);
    invocation.ProveWriteKey(connection, table, WritesEncrypted(*rowset, settings));

    if (!rowset->AddNew())
        ThrowFailure("cannot add a row", {rowset.get(), rowset->GetTarnDBARowset()});
    WriteSettings(*rowset, settings);
    connection.Commit();
    std::printf("added 1 row to %s\n", arguments.at(0).c_str());
}

}  // namespace veskdba
