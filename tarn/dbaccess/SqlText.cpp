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

namespace {

// The position of the first word for which `isWord` holds, or of the first
// punctuation character for which `isMark` holds, at or after `position` and
// outside parentheses, quotes and comments; npos if none.
template <class IsWord, class IsMark>
std::size_t FindTopLevel(const std::string& sql, std::size_t position, IsWord isWord,
                         IsMark isMark) {
    int depth = 0;
    while ((position = SkipSpaceAndComments(sql, position)) < sql.size()) {
        const char ch = sql[position];
        if (IsQuote(ch)) {
            position = SkipQuoted(sql, position);
        } else if (IsIdentifierCharacter(ch)) {
            if (depth == 0 && isWord(position)) return position;
            while (position < sql.size() && IsIdentifierCharacter(sql[position])) ++position;
        } else {
            if (depth == 0 && isMark(ch)) return position;
            if (ch == '(') ++depth;
            if (ch == ')' && depth > 0) --depth;
            ++position;
        }
    }
    return std::string::npos;
}

// The clauses that may follow FROM's list of tables.
constexpr const char* kClausesAfterFrom[] = {"WHERE", "GROUP", "HAVING",    "WINDOW",
                                             "ORDER", "LIMIT", "OFFSET",    "FETCH",
                                             "FOR",   "UNION", "INTERSECT", "EXCEPT"};

}  // namespace

std::size_t FindTopLevelKeyword(const std::string& sql, std::size_t position, const char* keyword) {
    return FindTopLevel(
        sql, position, [&](std::size_t at) { return IsKeywordAt(sql, at, keyword); },
        [](char) { return false; });
}

bool FromClauseJoins(const std::string& sql) {
    const std::size_t from = FindTopLevelKeyword(sql, 0, "FROM");
    if (from == std::string::npos) return false;
    const std::size_t tables = from + 4;
    const auto endsTables = [&](std::size_t at) {
        for (const char* clause : kClausesAfterFrom) {
            if (IsKeywordAt(sql, at, clause)) return true;
        }
        return IsKeywordAt(sql, at, "JOIN");
    };
    const std::size_t stop =
        FindTopLevel(sql, tables, endsTables, [](char ch) { return ch == ','; });
    return stop != std::string::npos && (sql[stop] == ',' || IsKeywordAt(sql, stop, "JOIN"));
}

}  // namespace tarn::dbaccess
