#include "commands/RowPrinter.h"

#include <unistd.h>

#include <cstdio>

#include "ToolError.h"
#include "output/ProgressBar.h"

namespace veskdba {
namespace {

bool BlobsAsHex(const Invocation& invocation) {
    const std::string blobs = invocation.Option("--blobs").value_or("size");
    if (blobs != "size" && blobs != "hex") {
        throw UsageError("--blobs must be size or hex, not '" + blobs + "'");
    }
    return blobs == "hex";
}

}  // namespace

RowPrinter::RowPrinter(const Invocation& invocation)
    : m_format(invocation.Option("--format").value_or("table")),
      m_nullDisplay(invocation.Option("--null-display").value_or(kTableNullDisplay)),
      m_options{invocation.Flag("--plain-names"), BlobsAsHex(invocation)} {
    MakeResultWriter(m_format, stdout, m_nullDisplay);
}

void RowPrinter::Print(CVeskDBARowset1& rowset, const CTarnBpEncryptionKey& decodeKey) const {
    const auto writer = MakeResultWriter(m_format, stdout, m_nullDisplay);
    ProgressBar progress(stderr, isatty(STDERR_FILENO) != 0 && isatty(STDOUT_FILENO) == 0,
                         ProgressBar::kUnknownTotal);
    progress.SetKept("the output stops there, unfinished");
    RowsetOutputOptions options = m_options;
    options.progress = &progress;
    WriteQueryRows(rowset, decodeKey, *writer, options);
    progress.Finish();
}

std::optional<std::string> StatementArgument(const Invocation& invocation) {
    const std::vector<std::string>& arguments = invocation.Arguments();
    if (arguments.empty()) return std::nullopt;
    return arguments.front();
}

}  // namespace veskdba
