// veskdba query DB SELECT [--key FILE] [--format F] [--plain-names] [--blobs B]
#include <unistd.h>

#include <cstdio>

#include "ToolError.h"
#include "commands/Commands.h"
#include "input/TextCodec.h"
#include "output/ProgressBar.h"
#include "output/RowsetOutput.h"
#include "session/ColumnNames.h"

namespace veskdba {
namespace {

bool BlobsAsHex(const Invocation& invocation) {
    const std::string blobs = invocation.Option("--blobs").value_or("size");
    if (blobs != "size" && blobs != "hex") {
        throw UsageError("--blobs must be size or hex, not '" + blobs + "'");
    }
    return blobs == "hex";
}

// Without the key a TnENEA_ value could only fail to decrypt, which would
// read as a wrong key or a damaged value: the missing key is named before any
// row is read. A BLOB's size needs no key.
void RequireKeyForDecryption(CVeskDBARowset1& rowset, const CTarnBpEncryptionKey& key,
                             bool blobBytes) {
    for (const ColumnFacts& column : ListColumns(rowset)) {
        if (!column.isBLOB || blobBytes) RequireKeyFor(rowset, column.stored, key);
    }
}

}  // namespace

void RunQuery(const Invocation& invocation) {
    const std::string select = Utf8ToCp932(invocation.Arguments().at(0), "SELECT");
    const auto writer =
        MakeResultWriter(invocation.Option("--format").value_or("table"), stdout,
                         invocation.Option("--null-display").value_or(kTableNullDisplay));
    // Rows that go to a file or a pipe are counted on the terminal.
    ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0 && isatty(STDOUT_FILENO) == 0,
                         ProgressBar::kUnknownTotal);
    progress.SetKept("the output stops there, unfinished");
    const RowsetOutputOptions options{invocation.Flag("--plain-names"), BlobsAsHex(invocation),
                                      &progress};

    const CVeskDBAEncryptionKey key = invocation.KeyPair();
    Connection connection(invocation.Target(), key);
    Ref<CVeskDBARowset1> rowset =
        connection.OpenRowset(select, TARNDBA_READONLY, "the query failed");
    WarnOfUnencodedPrefixes(*rowset, stderr);
    RequireKeyForDecryption(*rowset, key.m_DecodeKey, options.blobHex);
    WriteRowset(*rowset, *writer, options);
    progress.Finish();
}

}  // namespace veskdba
