/*
 * Builds small SELECT statements from a table name and a row id, and checks or folds the text
 * those come from. Names enter a statement only through QuoteIdentifier, row ids only as integers.
 */
#include "input/SqlText.h"

#include <charconv>

#include "ToolError.h"

namespace veskdba {

std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string AsciiLowerCase(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

long long ParseRowId(std::string_view text) {
    const bool signed_ = !text.empty() && (text.front() == '+' || text.front() == '-');
    const std::string_view digits = text.substr(signed_ ? 1 : 0);
    long long value = 0;
    // from_chars takes a leading '-' but no '+'.
    const char* first = text.data() + (signed_ && text.front() == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    // The digits are checked first because from_chars stops at the first other character and still
    // succeeds: "12x" would give 12. This also refuses "+-5"; from_chars itself then reports a
    // number beyond 64 bits.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        std::from_chars(first, end, value).ec != std::errc()) {
        throw UsageError("ROWID must be a whole number, not '" + std::string(text) + "'");
    }
    return value;
}

std::string SelectAllFrom(std::string_view table) {
    return "SELECT * FROM " + QuoteIdentifier(table);
}

std::string SelectRowById(std::string_view table, long long rowId) {
    return SelectAllFrom(table) + " WHERE rowid = " + std::to_string(rowId);
}

}  // namespace veskdba
