// What the readers of SQL text share: the characters of names and quotes,
// and the search for what stands outside parentheses, quotes and comments.
#ifndef TARN_DBACCESS_SQLSCANNING_H_
#define TARN_DBACCESS_SQLSCANNING_H_

#include <cstddef>
#include <string>
#include <vector>

#include "tarn/dbaccess/SqlText.h"

namespace tarn::dbaccess {

constexpr std::size_t kNowhere = std::string::npos;

// A letter, digit, '_', '$' or a byte of a character beyond ASCII.
bool IsIdentifierCharacter(char ch);

// Whether a string or a quoted identifier (in any of SQLite's quotes) begins with `ch`.
bool IsQuote(char ch);

// Past the quoted text that begins at `position`: a string, or an identifier
// in any of SQLite's quotes. A doubled quote inside reads as two quoted texts
// side by side, which ends at the same place.
std::size_t SkipQuoted(const std::string& sql, std::size_t position);

// Past the quoted text at `position` with the quotes doubled inside it.
std::size_t SkipWholeQuoted(const std::string& sql, std::size_t position);

// Past the name at `position`: a quoted identifier, or a word that does not
// begin with a digit; `position` itself where there is none.
std::size_t SkipName(const std::string& sql, std::size_t position);

// Past the dotted name at `position`, which must end by `end`, its parts
// added to `parts`; kNowhere where there is none or it has over three parts.
std::size_t ReadDottedName(const std::string& sql, std::size_t position, std::size_t end,
                           std::vector<TextSpan>& parts);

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

// The position of the first `mark` outside parentheses, quotes and comments.
std::size_t FindTopLevelMark(const std::string& sql, std::size_t position, char mark);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLSCANNING_H_
