#include "tarn/dbaccess/SqlText.h"

#include <algorithm>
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

namespace {

bool EndsFromClause(const std::string& sql, std::size_t at) {
    for (const char* clause : kClausesAfterFrom) {
        if (IsKeywordAt(sql, at, clause)) return true;
    }
    return false;
}

// Where the FROM item at `position` ends: at a comma, JOIN or the end of
// the FROM clause; npos at the end of the statement.
std::size_t FindFromItemEnd(const std::string& sql, std::size_t position) {
    return FindTopLevel(
        sql, position,
        [&](std::size_t at) { return EndsFromClause(sql, at) || IsKeywordAt(sql, at, "JOIN"); },
        [](char ch) { return ch == ','; });
}

}  // namespace

bool FromClauseJoins(const std::string& sql) {
    const std::size_t from = FindTopLevelKeyword(sql, 0, "FROM");
    if (from == std::string::npos) return false;
    const std::size_t stop = FindFromItemEnd(sql, from + std::strlen("FROM"));
    return stop != std::string::npos && (sql[stop] == ',' || IsKeywordAt(sql, stop, "JOIN"));
}

namespace {

constexpr std::size_t kNowhere = std::string::npos;

std::size_t FindTopLevelMark(const std::string& sql, std::size_t position, char mark) {
    return FindTopLevel(
        sql, position, [](std::size_t) { return false; }, [mark](char ch) { return ch == mark; });
}

// The pieces of `span` apart by the commas outside parentheses, quotes and comments.
std::vector<TextSpan> SplitAtTopLevelCommas(const std::string& sql, TextSpan span) {
    std::vector<TextSpan> pieces;
    std::size_t begin = span.begin;
    for (;;) {
        const std::size_t comma = FindTopLevelMark(sql, begin, ',');
        if (comma == kNowhere || comma >= span.end) break;
        pieces.push_back({begin, comma});
        begin = comma + 1;
    }
    pieces.push_back({begin, span.end});
    return pieces;
}

// Past the quoted text at `position` with the quotes doubled inside it.
std::size_t SkipWholeQuoted(const std::string& sql, std::size_t position) {
    const char open = sql[position];
    do {
        position = SkipQuoted(sql, position);
    } while (open != '[' && position < sql.size() && sql[position] == open);
    return position;
}

// Past the name at `position`: a quoted identifier, or a word that does not
// begin with a digit; `position` itself where there is none.
std::size_t SkipName(const std::string& sql, std::size_t position) {
    if (position >= sql.size()) return position;
    const char ch = sql[position];
    if (ch == '"' || ch == '[' || ch == '`') return SkipWholeQuoted(sql, position);
    if (IsAsciiDigit(ch)) return position;
    while (position < sql.size() && IsIdentifierCharacter(sql[position])) ++position;
    return position;
}

// Past the dotted name at `position`, which must end by `end`, its parts
// added to `parts`; kNowhere where there is none or it has over three parts.
std::size_t ReadDottedName(const std::string& sql, std::size_t position, std::size_t end,
                           std::vector<TextSpan>& parts) {
    for (;;) {
        const std::size_t nameEnd = SkipName(sql, position);
        if (nameEnd == position || nameEnd > end) return kNowhere;
        parts.push_back({position, nameEnd});
        const std::size_t dot = SkipSpaceAndComments(sql, nameEnd);
        if (dot >= end || sql[dot] != '.') return nameEnd;
        if (parts.size() == 3) return kNowhere;
        position = SkipSpaceAndComments(sql, dot + 1);
    }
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
    if (nameEnd == position || nameEnd > end) return kNowhere;
    reference.qualifier = {position, position};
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

namespace {

// The words that may stand before JOIN.
constexpr const char* kJoinWords[] = {"NATURAL", "INNER", "LEFT", "RIGHT",
                                      "FULL",    "OUTER", "CROSS"};

std::size_t SkipJoinWord(const std::string& sql, std::size_t position) {
    for (const char* word : kJoinWords) {
        if (IsKeywordAt(sql, position, word)) {
            return SkipSpaceAndComments(sql, position + std::strlen(word));
        }
    }
    return position;
}

// The item of `span`, before any join words that follow it.
FromItem ReadFromItem(const std::string& sql, TextSpan span) {
    FromItem item;
    std::size_t position = SkipSpaceAndComments(sql, span.begin);
    if (IsKeywordAt(sql, position, "ONLY") || IsKeywordAt(sql, position, "LATERAL")) return item;
    position = ReadDottedName(sql, position, span.end, item.name);
    if (position == kNowhere) return FromItem();
    position = SkipSpaceAndComments(sql, position);
    const bool as = IsKeywordAt(sql, position, "AS");
    if (as) position = SkipSpaceAndComments(sql, position + std::strlen("AS"));
    if (as || (position < span.end && SkipJoinWord(sql, position) == position)) {
        const std::size_t aliasEnd = SkipName(sql, position);
        if (aliasEnd == position || aliasEnd > span.end) return FromItem();
        item.alias = {position, aliasEnd};
        position = SkipSpaceAndComments(sql, aliasEnd);
    }
    for (std::size_t next;
         position < span.end && (next = SkipJoinWord(sql, position)) != position;) {
        position = next;
    }
    if (position < span.end) return FromItem();
    item.plain = true;
    return item;
}

}  // namespace

std::vector<FromItem> ReadFromItems(const std::string& sql, std::size_t from) {
    std::vector<FromItem> items;
    std::size_t position = from + std::strlen("FROM");
    for (;;) {
        const std::size_t stop = FindFromItemEnd(sql, position);
        const std::size_t end = stop == kNowhere ? sql.size() : stop;
        // The condition of the join that the item ends.
        const std::size_t condition = std::min(FindTopLevelKeyword(sql, position, "ON"),
                                               FindTopLevelKeyword(sql, position, "USING"));
        items.push_back(ReadFromItem(sql, {position, std::min(end, condition)}));
        if (stop == kNowhere || EndsFromClause(sql, stop)) return items;
        position = stop + (sql[stop] == ',' ? 1 : std::strlen("JOIN"));
    }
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
