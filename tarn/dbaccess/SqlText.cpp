#include "tarn/dbaccess/SqlText.h"

#include <cstring>

#include "tarn/dbaccess/AsciiText.h"

namespace tarn::dbaccess {

namespace {

bool IsIdentifierCharacter(char ch) {
    return IsAsciiLetter(ch) || IsAsciiDigit(ch) || ch == '_' || ch == '$' ||
           static_cast<unsigned char>(ch) >= 0x80;
}

// Past the quoted text that begins at `position`: a string, or an identifier
// in any of SQLite's quotes. A doubled quote inside reads as two quoted texts
// side by side, which ends at the same place.
std::size_t SkipQuoted(const std::string& sql, std::size_t position) {
    const char close = sql[position] == '[' ? ']' : sql[position];
    const std::size_t end = sql.find(close, position + 1);
    return end == std::string::npos ? sql.size() : end + 1;
}

bool IsQuote(char ch) { return ch == '\'' || ch == '"' || ch == '`' || ch == '['; }

}  // namespace

std::string QuoteIdentifier(const std::string& name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '"';
    for (const char ch : name) {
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
        if (AsciiUpper(sql[position + i]) != keyword[i]) return false;
    }
    return position + length == sql.size() || !IsIdentifierCharacter(sql[position + length]);
}

std::size_t FindTopLevelKeyword(const std::string& sql, std::size_t position, const char* keyword) {
    int depth = 0;
    while ((position = SkipSpaceAndComments(sql, position)) < sql.size()) {
        const char ch = sql[position];
        if (IsQuote(ch)) {
            position = SkipQuoted(sql, position);
        } else if (IsIdentifierCharacter(ch)) {
            if (depth == 0 && IsKeywordAt(sql, position, keyword)) return position;
            while (position < sql.size() && IsIdentifierCharacter(sql[position])) ++position;
        } else {
            if (ch == '(') ++depth;
            if (ch == ')' && depth > 0) --depth;
            ++position;
        }
    }
    return std::string::npos;
}

}  // namespace tarn::dbaccess
