#include "tarn/dbaccess/SqlText.h"

#include <cstring>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/SqlScanning.h"

namespace tarn::dbaccess {

// a"b becomes "a""b".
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

// Only the end of the word is checked, so "FROMAGE" is not FROM. `position` must be the start of a
// word, or the tail of a longer one could match.
bool IsKeywordAt(const std::string& sql, std::size_t position, const char* keyword) {
    const std::size_t length = std::strlen(keyword);
    if (position + length > sql.size()) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (AsciiUpper(sql[position + i]) != keyword[i]) return false;
    }
    return position + length == sql.size() || !IsIdentifierCharacter(sql[position + length]);
}

bool MayBeStatement(const std::string& source) {
    for (const char ch : source) {
        if (IsAsciiSpace(ch)) return true;
    }
    return false;
}

std::size_t FindTopLevelKeyword(const std::string& sql, std::size_t position, const char* keyword) {
    return FindTopLevel(
        sql, position, [&](std::size_t at) { return IsKeywordAt(sql, at, keyword); },
        [](char) { return false; });
}

namespace {

// The pieces of `span` apart by the commas outside parentheses, quotes and comments.
std::vector<TextSpan> SplitAtTopLevelCommas(const std::string& sql, TextSpan span) {
    // There is at least one piece, and pieces keep their blanks and comments; "a,,b" gives an
    // empty one in the middle. `span` must begin outside parentheses, as the depth is counted from
    // there.
    std::vector<TextSpan> pieces;
    std::size_t begin = span.begin;
    for (;;) {
        // This search runs to the end of the statement, not of `span`, so a comma found beyond
        // `span` must be discarded.
        const std::size_t comma = FindTopLevelMark(sql, begin, ',');
        if (comma == kNowhere || comma >= span.end) break;
        pieces.push_back({begin, comma});
        begin = comma + 1;
    }
    pieces.push_back({begin, span.end});
    return pieces;
}

// Past the column reference at `position`, which must end by `end`; fills in
// all of `reference` but its expression. kNowhere where there is none.
std::size_t ReadReference(const std::string& sql, std::size_t position, std::size_t end,
                          ColumnReference& reference) {
    if (position < end && sql[position] == '(') {
        const std::size_t close = FindTopLevelMark(sql, position + 1, ')');
        if (close == kNowhere || close >= end) return kNowhere;
        const std::size_t inner =
            ReadReference(sql, SkipSpaceAndComments(sql, position + 1), close, reference);
        // The inner reference must fill the parentheses: in "(a + b)" it ends after a, the next
        // character is '+' and not the ')', and the item is refused. A star in parentheses is
        // refused too.
        if (inner == kNowhere || reference.star || SkipSpaceAndComments(sql, inner) != close) {
            return kNowhere;
        }
        return close + 1;
    }
    if (position < end && sql[position] == '*') {
        reference.star = true;
        return position + 1;
    }
    std::size_t nameEnd = SkipName(sql, position);
    // In "SELECT a, FROM t" the empty last item begins on FROM itself; the name read there runs
    // past `end` and is refused.
    if (nameEnd == position || nameEnd > end) return kNowhere;
    reference.qualifier = {position, position};
    // Each dot moves the name read so far into the qualifier. For main.t.a the qualifier grows
    // from "main" to "main.t", and the end of a is returned. A star is taken only after the first
    // dot, so t.* passes and main.t.* does not.
    for (int dots = 0;; ++dots) {
        const std::size_t dot = SkipSpaceAndComments(sql, nameEnd);
        if (dot >= end || sql[dot] != '.') return nameEnd;
        const std::size_t next = SkipSpaceAndComments(sql, dot + 1);
        reference.qualifier.end = nameEnd;
        if (dots == 0 && next < end && sql[next] == '*') {
            reference.star = true;
            return next + 1;
        }
        if (dots == 2) return kNowhere;  // schema.table.column is the longest
        nameEnd = SkipName(sql, next);
        if (nameEnd == next || nameEnd > end) return kNowhere;
    }
}

}  // namespace

bool ReadSelectList(const std::string& sql, std::vector<TextSpan>& items, std::size_t& from) {
    std::size_t position = SkipSpaceAndComments(sql, 0);
    if (!IsKeywordAt(sql, position, "SELECT")) return false;
    position = SkipSpaceAndComments(sql, position + std::strlen("SELECT"));
    if (IsKeywordAt(sql, position, "DISTINCT")) return false;
    if (IsKeywordAt(sql, position, "ALL")) position += std::strlen("ALL");
    from = FindTopLevelKeyword(sql, position, "FROM");
    // Only top-level words count, so a GROUP BY inside a subquery in parentheses does not refuse
    // the statement. `from` is already overwritten when this returns false; `items` is not.
    if (from == kNowhere || FindTopLevelKeyword(sql, from, "GROUP") != kNowhere ||
        FindTopLevelKeyword(sql, from, "HAVING") != kNowhere) {
        return false;
    }
    items = SplitAtTopLevelCommas(sql, {position, from});
    return true;
}

bool ReadColumnReference(const std::string& sql, TextSpan item, ColumnReference& reference) {
    reference = ColumnReference();
    const std::size_t begin = SkipSpaceAndComments(sql, item.begin);
    const std::size_t end = ReadReference(sql, begin, item.end, reference);
    if (end == kNowhere) return false;
    reference.expression = {begin, end};
    std::size_t position = SkipSpaceAndComments(sql, end);
    if (!reference.star && position < item.end) {
        if (IsKeywordAt(sql, position, "AS")) {
            position = SkipSpaceAndComments(sql, position + std::strlen("AS"));
        }
        // SQLite takes a string for an alias too.
        const std::size_t alias = position < item.end && sql[position] == '\''
                                      ? SkipWholeQuoted(sql, position)
                                      : SkipName(sql, position);
        if (alias == position) return false;
        reference.alias = {position, alias};
        position = SkipSpaceAndComments(sql, alias);
    }
    return position == item.end;
}

std::string NameAt(const std::string& sql, std::size_t position) {
    if (position >= sql.size()) return std::string();
    if (!IsQuote(sql[position])) {
        std::size_t end = position;
        while (end < sql.size() && IsIdentifierCharacter(sql[end])) ++end;
        return sql.substr(position, end - position);
    }
    const char close = sql[position] == '[' ? ']' : sql[position];
    std::string word;
    for (std::size_t i = position + 1; i < sql.size(); ++i) {
        if (sql[i] == close) {
            if (close == ']' || i + 1 == sql.size() || sql[i + 1] != close) break;
            ++i;
        }
        word += sql[i];
    }
    return word;
}

bool NameOccursOutside(const std::string& sql, TextSpan excluded, const std::string& name) {
    std::size_t position = 0;
    while ((position = SkipSpaceAndComments(sql, position)) < sql.size()) {
        const std::size_t begin = position;
        const char ch = sql[position];
        if (IsQuote(ch)) {
            position = SkipWholeQuoted(sql, position);
        } else if (IsIdentifierCharacter(ch)) {
            while (position < sql.size() && IsIdentifierCharacter(sql[position])) ++position;
        } else {
            ++position;
            continue;
        }
        if ((begin < excluded.begin || begin >= excluded.end) &&
            EqualsIgnoringAsciiCase(NameAt(sql, begin).c_str(), name.c_str())) {
            return true;
        }
    }
    return false;
}

std::vector<TextSpan> NameParts(const std::string& sql, TextSpan span) {
    std::vector<TextSpan> parts;
    const std::size_t end =
        ReadDottedName(sql, SkipSpaceAndComments(sql, span.begin), span.end, parts);
    if (end == kNowhere || SkipSpaceAndComments(sql, end) < span.end) parts.clear();
    return parts;
}

std::vector<std::string> OrderByLeadingWords(const std::string& sql, std::size_t from) {
    std::vector<std::string> words;
    const std::size_t order = FindTopLevelKeyword(sql, from, "ORDER");
    if (order == kNowhere) return words;
    const std::size_t by = SkipSpaceAndComments(sql, order + std::strlen("ORDER"));
    if (!IsKeywordAt(sql, by, "BY")) return words;
    const std::size_t limit = FindTopLevelKeyword(sql, by, "LIMIT");
    const TextSpan terms{by + std::strlen("BY"), limit == kNowhere ? sql.size() : limit};
    for (const TextSpan& term : SplitAtTopLevelCommas(sql, terms)) {
        std::size_t position = SkipSpaceAndComments(sql, term.begin);
        while (position < term.end &&
               (sql[position] == '+' || sql[position] == '-' || sql[position] == '(')) {
            position = SkipSpaceAndComments(sql, position + 1);
        }
        words.push_back(NameAt(sql, position));
    }
    return words;
}

}  // namespace tarn::dbaccess
