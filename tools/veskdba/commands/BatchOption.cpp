/*
 * Reads --batch with the parser for row IDs, then narrows its range to 1 and up.
 */
#include "commands/BatchOption.h"

#include "ToolError.h"
#include "input/SqlText.h"

namespace veskdba {

std::optional<unsigned long long> BatchRows(const Invocation& invocation) {
    const std::optional<std::string> text = invocation.Option("--batch");
    if (!text) return std::nullopt;
    long long rows = 0;
    try {
        rows = ParseRowId(*text);
    } catch (const UsageError&) {
        // Text the parser refuses becomes 0, so it ends in the message about --batch below.
        rows = 0;
    }
    if (rows < 1)
        throw UsageError("--batch takes a number of rows, at least 1, not '" + *text + "'");
    return static_cast<unsigned long long>(rows);
}

}  // namespace veskdba
