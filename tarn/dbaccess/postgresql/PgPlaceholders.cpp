#include "tarn/dbaccess/postgresql/PgPlaceholders.h"

#include "tarn/dbaccess/SqlScanning.h"

namespace tarn::dbaccess {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Past the text quoted by `quote` at `position`; a doubled quote stays
// inside, and so does a quote after a backslash where `escapes`.
std::size_t SkipQuotedText(const std::string& sql, std::size_t position, char quote, bool escapes) {
    for (std::size_t i = position + 1; i < sql.size(); ++i) {
        if (escapes && sql[i] == '\\') {
            ++i;
        } else if (sql[i] == quote) {
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                ++i;
            } else {
                return i + 1;
            }
        }
    }
    return sql.size();
}

// Past the comment at `position`, which begins "--" or "/*" (these nest).
std::size_t SkipComment(const std::string& sql, std::size_t position) {
    if (sql[position] == '-') {
        const std::size_t end = sql.find('\n', position);
        return end == std::string::npos ? sql.size() : end + 1;
    }
    int depth = 0;
    for (std::size_t i = position; i + 1 < sql.size(); ++i) {
        if (sql[i] == '/' && sql[i + 1] == '*') {
            ++depth;
            ++i;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
            ++i;
            if (--depth == 0) return i + 1;
        }
    }
    return sql.size();
}

// Past a dollar-quoted string ($$...$$ or $tag$...$tag$) at `position`;
// `position` itself where none begins there.
std::size_t SkipDollarQuoted(const std::string& sql, std::size_t position) {
    std::size_t tagEnd = position + 1;
    while (tagEnd < sql.size() && sql[tagEnd] != '$' && IsIdentifierCharacter(sql[tagEnd]) &&
           !(tagEnd == position + 1 && IsDigit(sql[tagEnd]))) {
        ++tagEnd;
    }
    if (tagEnd >= sql.size() || sql[tagEnd] != '$') return position;
    const std::string tag = sql.substr(position, tagEnd - position + 1);
    const std::size_t end = sql.find(tag, tagEnd + 1);
    return end == std::string::npos ? sql.size() : end + tag.size();
}

}  // namespace

std::string NumberPlaceholders(const std::string& sql, std::size_t& highest) {
    std::string numbered;
    numbered.reserve(sql.size() + 8);
    std::size_t placeholders = 0;
    highest = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char ch = sql[i];
        const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
        std::size_t end = i + 1;
        if ((ch == '-' && next == '-') || (ch == '/' && next == '*')) {
            end = SkipComment(sql, i);
        } else if (ch == '\'' || ch == '"') {
            end = SkipQuotedText(sql, i, ch, false);
        } else if ((ch == 'E' || ch == 'e') && next == '\'' &&
                   (i == 0 || !IsIdentifierCharacter(sql[i - 1]))) {
            end = SkipQuotedText(sql, i + 1, '\'', true);
        } else if (ch == '$' && IsDigit(next)) {
            std::size_t number = 0;
            for (end = i + 1; end < sql.size() && IsDigit(sql[end]); ++end) {
                number = number * 10 + static_cast<std::size_t>(sql[end] - '0');
            }
            if (number > highest) highest = number;
        } else if (ch == '$') {
            end = SkipDollarQuoted(sql, i);
            if (end == i) end = i + 1;
        } else if (IsIdentifierCharacter(ch)) {
            // A word, "$" inside it included: never the start of a quote.
            while (end < sql.size() && IsIdentifierCharacter(sql[end])) ++end;
        } else if (ch == '?') {
            numbered += "$" + std::to_string(++placeholders);
            if (placeholders > highest) highest = placeholders;
            ++i;
            continue;
        }
        numbered.append(sql, i, end - i);
        i = end;
    }
    return numbered;
}

}  // namespace tarn::dbaccess
