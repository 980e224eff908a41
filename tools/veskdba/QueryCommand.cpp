// veskdba query DB SELECT [--key FILE] [--format F] [--plain-names] [--blobs B]
#include <cstdio>

#include "ColumnNames.h"
#include "Commands.h"
#include "RowsetOutput.h"
#include "TextCodec.h"
#include "ToolError.h"

namespace veskdba {
namespace {

bool BlobsAsHex(const Invocation& invocation) {
    // Without the option the answer is false, as for size.
    const std::string blobs = invocation.Option("--blobs").value_or("size");
    if (blobs != "size" && blobs != "hex") {
        throw UsageError("--blobs must be size or hex, not '" + blobs + "'");
    }
    return blobs == "hex";
}

}  // namespace

void RunQuery(const Invocation& invocation) {
    // The SELECT is converted and the format and --blobs values are checked before the connection
    // opens, so a mistake in them ends the command without touching the database.
    const std::string select = Utf8ToCp932(invocation.Arguments().at(0), "SELECT");
    const auto writer = MakeResultWriter(invocation.Option("--format").value_or("table"), stdout);
    const RowsetOutputOptions options{invocation.Flag("--plain-names"), BlobsAsHex(invocation)};

    Connection connection(invocation.Target(), invocation.KeyPair());
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(select, TARNDBA_READONLY, "the query failed");
    // The warning goes to stderr, so that stdout carries only the result set and CSV or JSON can
    // be piped on.
    WarnOfUnencodedPrefixes(*rowset, stderr);
    WriteRowset(*rowset, *writer, options);
}

}  // namespace veskdba
