#include "tarn/dbaccess/SqlScanning.h"

#include "tarn/dbaccess/AsciiText.h"

namespace tarn::dbaccess {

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

std::size_t FindTopLevelMark(const std::string& sql, std::size_t position, char mark) {
    return FindTopLevel(
        sql, position, [](std::size_t) { return false; }, [mark](char ch) { return ch == mark; });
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

}  // namespace tarn::dbaccess
