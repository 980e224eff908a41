// Pieces of SQL text: quoted identifiers and the keywords of a statement.
#ifndef TARN_DBACCESS_SQLTEXT_H_
#define TARN_DBACCESS_SQLTEXT_H_

#include <cstddef>
#include <string>

namespace tarn::dbaccess {

// "name" with every double quote inside doubled: the name can never end the
// identifier early, so it names exactly one thing.
std::string QuoteIdentifier(const std::string& name);

// The position of the first character that is neither white space nor part
// of a comment, at or after `position`.
std::size_t SkipSpaceAndComments(const std::string& sql, std::size_t position);

// Whether the word at `position` is `keyword` (upper case), letter case ignored.
bool IsKeywordAt(const std::string& sql, std::size_t position, const char* keyword);

// The position of the first word `keyword` (upper case) at or after
// `position` that lies outside parentheses, quotes and comments: a clause of
// the statement itself, not of a subquery or a function call. npos if none.
std::size_t FindTopLevelKeyword(const std::string& sql, std::size_t position, const char* keyword);

// Whether the FROM clause of the query names more than one table: a JOIN, or
// tables apart by commas, outside parentheses, quotes and comments.
bool FromClauseJoins(const std::string& sql);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLTEXT_H_
