// Pieces of SQL text: quoted identifiers and the keywords of a statement.
#ifndef TARN_DBACCESS_SQLTEXT_H_
#define TARN_DBACCESS_SQLTEXT_H_

#include <cstddef>
#include <string>
#include <vector>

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

// Whether a source that does not begin as a query may be a statement rather
// than a table's name: it holds white space, as a misspelt SELECT or a
// PRAGMA does. Such a source that names no table is read as a statement, so
// that its own error (a syntax error) is told instead of "no such table".
bool MayBeStatement(const std::string& source);

// Whether the FROM clause of the query names more than one table: a JOIN, or
// tables apart by commas, outside parentheses, quotes and comments.
bool FromClauseJoins(const std::string& sql);

// A stretch of SQL text: the characters from `begin` up to `end`.
struct TextSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The result columns of a SELECT each of whose rows is one row of the tables
// of its FROM clause, as written between SELECT (or SELECT ALL) and FROM,
// apart by the commas outside parentheses, quotes and comments; `from` is
// where FROM begins. False for any other statement, and where rows are merged:
// DISTINCT, GROUP BY, HAVING, which no fact of a prepared statement shows.
bool ReadSelectList(const std::string& sql, std::vector<TextSpan>& items, std::size_t& from);

// A result column that names a column, or all of a table's: `name`,
// `table.name` or `schema.table.name` (each part maybe quoted, the whole maybe
// in parentheses) with or without an alias, `*` or `table.*`.
struct ColumnReference {
    TextSpan expression;  // without the alias
    TextSpan qualifier;   // the parts before the column's name (or the star); empty if none
    TextSpan alias;       // the alias as written, quotes included; empty if none
    bool star = false;
};

// False for any other result column: an expression, a subquery.
bool ReadColumnReference(const std::string& sql, TextSpan item, ColumnReference& reference);

// Whether a word or a quoted text of `sql` (an identifier or a string) that
// begins outside `excluded` reads as `name`, letter case of ASCII ignored:
// whether the statement may refer to what goes by that name.
bool NameOccursOutside(const std::string& sql, TextSpan excluded, const std::string& name);

// The name that the text at `position` stands for: a quoted one without its
// quotes (a doubled quote inside stands for one), a bare word as written.
std::string NameAt(const std::string& sql, std::size_t position);

// The parts of the dotted name that fills `span` (up to three, each maybe
// quoted, apart by dots); empty where `span` holds anything else.
std::vector<TextSpan> NameParts(const std::string& sql, TextSpan span);

// An item of a FROM clause. A plain one is a table named alone, `table` or
// `schema.table`, with or without an alias; any other (a subquery, a
// function, a join in parentheses, LATERAL, ONLY, column aliases, a sample)
// is not plain and its parts are empty.
struct FromItem {
    bool plain = false;
    std::vector<TextSpan> name;  // each part of the table's name as written
    TextSpan alias;              // empty if none
};

// The items of the FROM clause of the statement itself, which begins at
// `from`: apart by commas and JOINs, the join conditions left out.
std::vector<FromItem> ReadFromItems(const std::string& sql, std::size_t from);

// Whether the statement is a SELECT each of whose rows is one row of the one
// table that its FROM clause names alone (see ReadSelectList).
bool NamesOneTable(const std::string& sql);

// How a database matches names: PostgreSQL folds an unquoted one to lower
// case; SQLite ignores the letter case of ASCII in every one.
enum class NameCase { kFoldedUnquoted, kIgnored };

// The item of `items` that a result column qualified by `qualifier` (empty
// for none) is a column of: the only one that the qualifier names (by its
// alias, or by the last parts of its table's name), or without a qualifier
// the only item; null where that is not a table named alone.
const FromItem* FindColumnItem(const std::string& sql, const std::vector<FromItem>& items,
                               TextSpan qualifier, NameCase nameCase);

// The first word or number of each term of the ORDER BY of the statement
// itself, after `from`, with quotes taken off (signs and parentheses before it
// skipped): what names a result column there by its name or its number.
std::vector<std::string> OrderByLeadingWords(const std::string& sql, std::size_t from);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_SQLTEXT_H_
