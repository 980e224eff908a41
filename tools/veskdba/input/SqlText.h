// The few pieces of SQL the tool writes itself: names are always quoted
// identifiers and row ids validated integers, so no argument can change what a
// statement does.
#ifndef TOOLS_VESKDBA_SQLTEXT_H_
#define TOOLS_VESKDBA_SQLTEXT_H_

#include <string>
#include <string_view>

namespace veskdba {

// "name" with every " doubled.
std::string QuoteIdentifier(std::string_view name);

// `name` with A-Z in lower case, as PostgreSQL folds a name it is given
// unquoted.
std::string AsciiLowerCase(std::string_view name);

// A decimal 64-bit integer, optionally signed; throws UsageError otherwise.
long long ParseRowId(std::string_view text);

// SELECT * FROM "table": a table opened by its name alone would be taken for
// a statement when the name is a keyword such as select.
std::string SelectAllFrom(std::string_view table);

// SELECT * FROM "table" WHERE rowid = id
std::string SelectRowById(std::string_view table, long long rowId);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_SQLTEXT_H_
