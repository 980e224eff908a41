/*
 * Builds quoted SQL identifiers and scans SQL text by position. A caller skips to the next token
 * and then tests the keyword there; neither step changes the text or reads past its end.
 */
#include "tarn/dbaccess/sqlite/SqliteSqlText.h"

#include <cstring>

#include "tarn/dbaccess/AsciiText.h"

namespace tarn::dbaccess {

namespace {

bool IsIdentifierCharacter(char ch) {
    return IsAsciiLetter(ch) || IsAsciiDigit(ch) || ch == '_' || ch == '$' ||
           static_cast<unsigned char>(ch) >= 0x80;
}

}  // namespace

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (const char ch : name) {
        // An inner quote is doubled, or it would end the identifier: a"b becomes "a""b".
        if (ch == '"') quoted += '"';
        quoted += ch;
    }
    quoted += '"';
    return quoted;
}

std::size_t SkipSpaceAndComments(const std::string& sql, std::size_t position) {
    while (position < sql.size()) {
        if (IsAsciiSpace(sql[position])) {
            ++position;
        } else if (sql.compare(position, 2, "--") == 0) {
            const std::size_t end = sql.find('\n', position);
            position = end == std::string::npos ? sql.size() : end + 1;
        } else if (sql.compare(position, 2, "/*") == 0) {
            const std::size_t end = sql.find("*/", position + 2);
            position = end == std::string::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    return position;
}

bool IsKeywordAt(const std::string& sql, std::size_t position, const char* keyword) {
    const std::size_t length = std::strlen(keyword);
    if (position + length > sql.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
        // Only the text is upper-cased, so `keyword` must be given in capitals.
        if (AsciiUpper(sql[position + i]) != keyword[i]) return false;
    }
    // The keyword must end here: "SELECTED" does not match SELECT.
    return position + length == sql.size() || !IsIdentifierCharacter(sql[position + length]);
}

}  // namespace tarn::dbaccess
