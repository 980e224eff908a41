// Reading the clauses of SQL text: what lies outside parentheses, quotes and
// comments belongs to the statement itself.
#include "tarn/dbaccess/SqlText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarn::dbaccess {
namespace {

// Feeds literal SQL to the clause readers and checks the spans, flags and pointers they give back;
// no database is opened. Spans are offsets into the caller's own string, so a test keeps one
// string for the call and for cutting the result out of it. The select list reader also reports
// where FROM starts, and the readers of FROM items and ORDER BY words take such an offset as their
// starting point. A column's qualifier is then matched against the FROM items read from the same
// text.
TEST(SqlTextTest, FromClauseJoinsOnlyWhereTheStatementNamesSeveralTables) {
    const struct {
        const char* sql;
        bool joins;
    } cases[] = {
        {"SELECT * FROM t", false},
        {"SELECT id, v FROM t WHERE id IN (1, 2) ORDER BY id, v", false},
        {"SELECT a, b FROM t GROUP BY a, b", false},
        {"SELECT x FROM generate_series(1, 3) AS g(x)", false},
        {"SELECT extract(year FROM d), v FROM t", false},
        {"SELECT v FROM (SELECT v FROM t JOIN u ON u.id = t.id) AS s", false},
        {"WITH a AS (SELECT 1), b AS (SELECT 2) SELECT * FROM a", false},
        {"SELECT 'x, y JOIN z' FROM t -- , u\n", false},
        {"SELECT 1", false},
        {"SELECT t.v FROM t JOIN u ON u.id = t.id", true},
        {"SELECT t.v FROM t left outer join u USING (id)", true},
        {"SELECT t.v FROM t NATURAL JOIN u", true},
        {"SELECT t.v FROM t, u WHERE u.id = t.id", true},
        {"SELECT v FROM \"a,b\" , c", true},
    };
    // The false cases hide a comma or JOIN in parentheses, quotes, a comment or a clause other
    // than FROM. In the extract case even the first FROM lies inside parentheses. The last case
    // has a comma within a quoted name, which does not count, and one after it, which does.
    for (const auto& c : cases) {
        EXPECT_EQ(FromClauseJoins(c.sql), c.joins) << c.sql;
    }
}

// The end is exclusive, so an empty span gives "", which is how the tables below write an absent
// qualifier or alias.
std::string Text(const std::string& sql, TextSpan span) {
    return sql.substr(span.begin, span.end - span.begin);
}

TEST(SqlTextTest, SelectListIsReadWhereEachRowIsATableRow) {
    const std::string sql = "SELECT ALL a, f(b, c) AS \"x, y\", /* , */ t.* FROM t, u";
    std::vector<TextSpan> items;
    std::size_t from = 0;
    ASSERT_TRUE(ReadSelectList(sql, items, from));
    // Of the five commas before FROM only two separate items: the others are in the call's
    // parentheses, the quoted alias and the comment.
    ASSERT_EQ(items.size(), 3u);
    // ALL is skipped as no part of the first item, while blanks and comments between the
    // separating commas stay in the spans.
    EXPECT_EQ(Text(sql, items[0]), " a");
    EXPECT_EQ(Text(sql, items[1]), " f(b, c) AS \"x, y\"");
    EXPECT_EQ(Text(sql, items[2]), " /* , */ t.* ");
    EXPECT_EQ(sql.substr(from), "FROM t, u");
    // DISTINCT, GROUP BY and HAVING give rows that are not single table rows, and "SELECT 1" has
    // no table. The last two statements do not begin with SELECT.
    for (const char* merged : {"SELECT DISTINCT a FROM t", "SELECT a FROM t GROUP BY a",
                               "SELECT count(*) FROM t HAVING count(*) > 1", "SELECT 1",
                               "VALUES (1)", "WITH w AS (SELECT 1) SELECT * FROM w"}) {
        EXPECT_FALSE(ReadSelectList(merged, items, from)) << merged;
    }
}

TEST(SqlTextTest, ColumnReferencesAreNamesWithOrWithoutAlias) {
    const struct {
        const char* item;
        bool reference;
        const char* expression;
        const char* qualifier;
        const char* alias;
        bool star;
    } cases[] = {
        {" photo", true, "photo", "", "", false},
        {" t.photo AS p ", true, "t.photo", "t", "p", false},
        {"\"my t\".\"the \"\"photo\"\"\" \"p\"", true, "\"my t\".\"the \"\"photo\"\"\"", "\"my t\"",
         "\"p\"", false},
        {"main.t.photo", true, "main.t.photo", "main.t", "", false},
        {"( [t] . `photo` ) AS 'p' /* c */", true, "( [t] . `photo` )", "[t]", "'p'", false},
        {" *", true, "*", "", "", true},
        {"x.* ", true, "x.*", "x", "", true},
        {"photo || x", false, "", "", "", false},
        {"(SELECT photo FROM t)", false, "", "", "", false},
        {"photo COLLATE nocase", false, "", "", "", false},
        {"length(photo)", false, "", "", "", false},
        {"a.b.c.d", false, "", "", "", false},
        {"x.* AS y", false, "", "", "", false},
        {"42", false, "", "", "", false},
    };
    for (const auto& c : cases) {
        const std::string sql = c.item;
        ColumnReference reference;
        // A wrong verdict ends the test here, before spans that may not have been set are read.
        ASSERT_EQ(ReadColumnReference(sql, {0, sql.size()}, reference), c.reference) << c.item;
        // For a refused item the remaining columns of the table are only fillers.
        if (!c.reference) continue;
        // Quotes, and blanks inside the expression, are kept as written; the blanks around it, the
        // alias and a trailing comment are not part of it.
        EXPECT_EQ(Text(sql, reference.expression), c.expression) << c.item;
        // The qualifier is everything before the last name: "main.t.photo" gives "main.t".
        EXPECT_EQ(Text(sql, reference.qualifier), c.qualifier) << c.item;
        EXPECT_EQ(Text(sql, reference.alias), c.alias) << c.item;
        EXPECT_EQ(reference.star, c.star) << c.item;
    }
}

// Any word or quoted text counts, in any of the quotes and any letter case;
// comments and longer words do not.
TEST(SqlTextTest, NamesAreFoundWhereverTheStatementMayNameThem) {
    const std::string head = "SELECT id, photo AS \"p\" FROM t";
    // Covers offsets 10 to 23, the alias included, so the "p" that names the item itself is not
    // counted; the case with an empty rest shows this.
    const TextSpan item{head.find(" photo"), head.find(" FROM")};
    const struct {
        const char* rest;
        bool found;
    } cases[] = {
        {"", false},
        {" WHERE \"P\" IS NOT NULL", true},
        {" ORDER BY length(p)", true},
        {" WHERE [p] = 'x'", true},
        {" WHERE `p` IS NULL", true},
        {" WHERE 'p' = x", true},
        {" /* p */ WHERE xp = 1 -- p", false},
        {" WHERE \"p q\" = \"\"\"p\"", false},
    };
    for (const auto& c : cases) {
        // The rest goes after the head, which keeps the item's offsets valid.
        const std::string sql = head + c.rest;
        EXPECT_EQ(NameOccursOutside(sql, item, "p"), c.found) << sql;
    }
}

// Each item as "name AS alias", "?" for one that is not a table named alone.
std::string FromItemsText(const std::string& sql) {
    std::string text;
    for (const FromItem& item : ReadFromItems(sql, sql.find("FROM"))) {
        if (!text.empty()) text += ", ";
        // Must come before the name is used, since front() and back() need at least one part.
        if (!item.plain) {
            text += "?";
            continue;
        }
        // Runs from the first part to the last, so "main.t" comes out whole.
        text += Text(sql, {item.name.front().begin, item.name.back().end});
        // AS is added here even where the SQL leaves it out: "t b" reads "t AS b".
        if (item.alias.end > item.alias.begin) text += " AS " + Text(sql, item.alias);
    }
    return text;
}

TEST(SqlTextTest, FromItemsAreTablesNamedAloneOrNot) {
    const struct {
        const char* sql;
        const char* items;
    } cases[] = {
        {"SELECT * FROM t", "t"},
        {"SELECT * FROM main.t AS a, t b WHERE b.x IN (SELECT 1 FROM u)", "main.t AS a, t AS b"},
        {"SELECT * FROM t a JOIN t b ON b.id = a.id + 1 LEFT OUTER JOIN \"U\" USING (id) ORDER BY "
         "1",
         "t AS a, t AS b, \"U\""},
        {"SELECT * FROM t a CROSS JOIN t AS left NATURAL JOIN t", "t AS a, t AS left, t"},
        {"SELECT * FROM (SELECT 1) s, generate_series(1, 2) g, ONLY t, LATERAL f(x) l, "
         "t AS c(x, y), t TABLESAMPLE SYSTEM (5), (t a JOIN t b ON true)",
         "?, ?, ?, ?, ?, ?, ?"},
    };
    // A join in parentheses is a single item, so the last case gives seven marks and not eight.
    for (const auto& c : cases) {
        EXPECT_EQ(FromItemsText(c.sql), c.items) << c.sql;
    }
}

// PostgreSQL folds an unquoted name to lower case; SQLite ignores letter case.
TEST(SqlTextTest, AColumnsFromItemIsTheOneItsQualifierNamesOrTheOnlyOne) {
    const struct {
        const char* from;
        const char* qualifier;
        int postgresql;  // the item found, -1 for none
        int sqlite;
    } cases[] = {
        {"t AS \"B\", main.u, v c", "\"B\"", 0, 0},
        {"t AS \"B\", main.u, v c", "b", -1, 0},
        {"t AS \"B\", main.u, v c", "U", 1, 1},
        {"t AS \"B\", main.u, v c", "main.u", 1, 1},
        {"t AS \"B\", main.u, v c", "other.u", -1, -1},
        {"t AS \"B\", main.u, v c", "v", -1, -1},
        {"t AS \"B\", main.u, v c", "C", 2, 2},
        {"t AS \"B\", main.u, v c", "", -1, -1},
        {"t a JOIN t b ON b.id = a.id", "a", 0, 0},
        {"t a, t A", "a", -1, -1},
        {"(SELECT 1) s", "s", -1, -1},
        {"(SELECT 1) s", "", -1, -1},
        {"t", "", 0, 0},
    };
    for (const auto& c : cases) {
        // The qualifier ends the text so that its span can be counted back from the end; an empty
        // one gives an empty span there.
        const std::string sql = std::string("SELECT 1 FROM ") + c.from + " WHERE " + c.qualifier;
        const std::vector<FromItem> items = ReadFromItems(sql, sql.find("FROM"));
        const TextSpan qualifier{sql.size() - std::strlen(c.qualifier), sql.size()};
        const auto index = [&](const FromItem* found) {
            // The result points into the vector's storage, so its distance from data() is the
            // index.
            return found ? static_cast<int>(found - items.data()) : -1;
        };
        // Unquoted b misses "B" here, while U folds to u and matches. An alias hides the table's
        // name, so v finds nothing and C finds item 2. Two items that match, as in "t a, t A",
        // give none, not the first.
        EXPECT_EQ(index(FindColumnItem(sql, items, qualifier, NameCase::kFoldedUnquoted)),
                  c.postgresql)
            << sql;
        EXPECT_EQ(index(FindColumnItem(sql, items, qualifier, NameCase::kIgnored)), c.sqlite)
            << sql;
    }
}

TEST(SqlTextTest, OrderByLeadingWordsAreOfTheStatementItself) {
    const std::string sql =
        "SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY 1) "
        "ORDER BY 2 DESC, \"Photo\" COLLATE nocase, -(3), t.a, [x y] LIMIT 5";
    // Only the first word of each term is given, without quotes or brackets: "-(3)" gives 3 and
    // "t.a" gives t. The subquery's ORDER BY 1 adds nothing.
    const std::vector<std::string> expected = {"2", "Photo", "3", "t", "x y"};
    EXPECT_EQ(OrderByLeadingWords(sql, sql.find("FROM")), expected);
    // The window's ORDER BY stands in parentheses and before the FROM where reading starts.
    const std::string windowed = "SELECT row_number() OVER (ORDER BY a) FROM t";
    EXPECT_TRUE(OrderByLeadingWords(windowed, windowed.find("FROM")).empty());
}

}  // namespace
}  // namespace tarn::dbaccess
