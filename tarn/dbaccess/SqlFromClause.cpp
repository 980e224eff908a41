// The FROM clause of a statement: its items, and whether it joins.
#include <algorithm>
#include <cstring>

#include "tarn/dbaccess/AsciiText.h"
#include "tarn/dbaccess/SqlScanning.h"
#include "tarn/dbaccess/SqlText.h"

namespace tarn::dbaccess {

namespace {

// The clauses that may follow FROM's list of tables.
constexpr const char* kClausesAfterFrom[] = {"WHERE", "GROUP", "HAVING",    "WINDOW",
                                             "ORDER", "LIMIT", "OFFSET",    "FETCH",
                                             "FOR",   "UNION", "INTERSECT", "EXCEPT"};

bool EndsFromClause(const std::string& sql, std::size_t at) {
    for (const char* clause : kClausesAfterFrom) {
        if (IsKeywordAt(sql, at, clause)) return true;
    }
    return false;
}

// Where the FROM item at `position` ends: at a comma, JOIN or the end of
// the FROM clause; npos at the end of the statement.
std::size_t FindFromItemEnd(const std::string& sql, std::size_t position) {
    // One search serves every ending; callers look at the text at the returned position to tell a
    // comma, JOIN or a following clause apart.
    return FindTopLevel(
        sql, position,
        [&](std::size_t at) { return EndsFromClause(sql, at) || IsKeywordAt(sql, at, "JOIN"); },
        [](char ch) { return ch == ','; });
}

}  // namespace

bool FromClauseJoins(const std::string& sql) {
    const std::size_t from = FindTopLevelKeyword(sql, 0, "FROM");
    if (from == std::string::npos) return false;
    // The end of the first item decides: "FROM a, b" stops at the comma, "FROM a WHERE ..." at
    // WHERE. The npos test has to precede the indexing.
    const std::size_t stop = FindFromItemEnd(sql, from + std::strlen("FROM"));
    return stop != std::string::npos && (sql[stop] == ',' || IsKeywordAt(sql, stop, "JOIN"));
}

namespace {

// The words that may stand before JOIN.
constexpr const char* kJoinWords[] = {"NATURAL", "INNER", "LEFT", "RIGHT",
                                      "FULL",    "OUTER", "CROSS"};

std::size_t SkipJoinWord(const std::string& sql, std::size_t position) {
    // Skips one word at most, so LEFT OUTER takes two calls. An unchanged position tells the
    // caller that no join word stands there.
    for (const char* word : kJoinWords) {
        if (IsKeywordAt(sql, position, word)) {
            return SkipSpaceAndComments(sql, position + std::strlen(word));
        }
    }
    return position;
}

// The item of `span`, before any join words that follow it.
FromItem ReadFromItem(const std::string& sql, TextSpan span) {
    // `plain` is set only after name, alias and join words have used up the whole span. In "orders
    // o LEFT JOIN x" the first span is "orders o LEFT", as it ends at JOIN.
    FromItem item;
    std::size_t position = SkipSpaceAndComments(sql, span.begin);
    if (IsKeywordAt(sql, position, "ONLY") || IsKeywordAt(sql, position, "LATERAL")) return item;
    position = ReadDottedName(sql, position, span.end, item.name);
    if (position == kNowhere) return FromItem();
    position = SkipSpaceAndComments(sql, position);
    const bool as = IsKeywordAt(sql, position, "AS");
    if (as) position = SkipSpaceAndComments(sql, position + std::strlen("AS"));
    // Without AS, a join word is not an alias: in "a LEFT JOIN b" LEFT belongs to the join. After
    // AS the next name is taken whatever it is.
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
    // Something is left that is neither alias nor join word, such as the column list in "t AS x
    // (a, b)".
    if (position < span.end) return FromItem();
    item.plain = true;
    return item;
}

}  // namespace

std::vector<FromItem> ReadFromItems(const std::string& sql, std::size_t from) {
    // `from` is the position of the FROM keyword. Each item gets an entry, even one that is not
    // plain, so the size of the result is the number of items.
    std::vector<FromItem> items;
    std::size_t position = from + std::strlen("FROM");
    for (;;) {
        const std::size_t stop = FindFromItemEnd(sql, position);
        const std::size_t end = stop == kNowhere ? sql.size() : stop;
        // The condition of the join that the item ends.
        const std::size_t condition = std::min(FindTopLevelKeyword(sql, position, "ON"),
                                               FindTopLevelKeyword(sql, position, "USING"));
        // In "a JOIN b ON a.x = b.x JOIN c" the second item runs to the next JOIN, but its span is
        // cut at ON. A condition belonging to a later item lies past `end`, so the smaller
        // position wins.
        items.push_back(ReadFromItem(sql, {position, std::min(end, condition)}));
        if (stop == kNowhere || EndsFromClause(sql, stop)) return items;
        position = stop + (sql[stop] == ',' ? 1 : std::strlen("JOIN"));
    }
}

namespace {

// A part of a name in the form in which two names that match are equal.
std::string NameKey(const std::string& sql, TextSpan part, NameCase nameCase) {
    std::string name = NameAt(sql, part.begin);
    // With case ignored, every name is folded to upper case. Otherwise only unquoted names are
    // folded, to lower case: Orders matches orders, but "Orders" in double quotes keeps its
    // capital.
    if (nameCase == NameCase::kIgnored) {
        for (char& ch : name) ch = AsciiUpper(ch);
    } else if (sql[part.begin] != '"') {
        for (char& ch : name) ch = AsciiLower(ch);
    }
    return name;
}

std::vector<std::string> NameKeys(const std::string& sql, const std::vector<TextSpan>& parts,
                                  NameCase nameCase) {
    std::vector<std::string> keys;
    for (const TextSpan& part : parts) keys.push_back(NameKey(sql, part, nameCase));
    return keys;
}

bool NamesItem(const std::string& sql, const std::vector<std::string>& qualifier,
               const FromItem& item, NameCase nameCase) {
    // An alias hides the table's own name: after "FROM sales.orders o" only the qualifier o
    // matches, not orders.
    if (item.alias.end > item.alias.begin) {
        return qualifier.size() == 1 && qualifier[0] == NameKey(sql, item.alias, nameCase);
    }
    const std::vector<std::string> name = NameKeys(sql, item.name, nameCase);
    // The qualifier is compared with the last parts of the name: both "orders" and "sales.orders"
    // match sales.orders, "sales" does not. The size test comes first, as the iterator would
    // otherwise start before the beginning of `name`.
    return qualifier.size() <= name.size() &&
           std::equal(qualifier.begin(), qualifier.end(), name.end() - qualifier.size());
}

}  // namespace

bool NamesOneTable(const std::string& sql) {
    std::vector<TextSpan> items;
    std::size_t from = 0;
    if (!ReadSelectList(sql, items, from)) return false;
    const std::vector<FromItem> tables = ReadFromItems(sql, from);
    return tables.size() == 1 && tables.front().plain;
}

const FromItem* FindColumnItem(const std::string& sql, const std::vector<FromItem>& items,
                               TextSpan qualifier, NameCase nameCase) {
    // A column without a qualifier can be assigned only when there is a single, plain item. The
    // pointer returned refers into `items` and lasts only as long as that vector is left alone.
    if (qualifier.end <= qualifier.begin) {
        return items.size() == 1 && items.front().plain ? &items.front() : nullptr;
    }
    const std::vector<TextSpan> parts = NameParts(sql, qualifier);
    if (parts.empty()) return nullptr;
    const std::vector<std::string> keys = NameKeys(sql, parts, nameCase);
    const FromItem* named = nullptr;
    for (const FromItem& item : items) {
        if (!item.plain || !NamesItem(sql, keys, item, nameCase)) continue;
        // Two matches, such as t for both sales.t and hr.t, are ambiguous and give no item rather
        // than the first one.
        if (named) return nullptr;
        named = &item;
    }
    return named;
}

}  // namespace tarn::dbaccess
