/*
 * Checks how SplitScript cuts a script into statements and what it records about each one. The
 * first test compares only the texts, over the quoting and body syntax of SQLite and PostgreSQL;
 * the second checks line, keyword and the returning flag. Statements come back in script order,
 * without the semicolon that ended them.
 */
#include "input/SqlScript.h"

#include <gtest/gtest.h>

namespace veskdba {
namespace {

// Reduces the result to its texts, so that a case can be compared as one vector, count and order
// included.
std::vector<std::string> Texts(const std::string& script) {
    std::vector<std::string> texts;
    for (const ScriptStatement& statement : SplitScript(script)) texts.push_back(statement.text);
    return texts;
}

TEST(SqlScriptTest, SemicolonsEndStatementsOnlyOutsideQuotesCommentsAndBodies) {
    // Blanks around a statement are dropped, and pieces that are empty or hold only comments yield
    // none. A comment inside a statement stays in its text. In a trigger body, the END of a CASE
    // does not close the body: only the END that matches BEGIN does, and the semicolon after it
    // ends the statement.
    const struct {
        const char* script;
        std::vector<std::string> statements;
    } cases[] = {
        {"SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        {";;  SELECT 1 ;\n;", {"SELECT 1"}},
        {"-- only a comment;\n/* and ; another */", {}},
        {"INSERT INTO t VALUES ('a;b', 'it''s;'); SELECT 2",
         {"INSERT INTO t VALUES ('a;b', 'it''s;')", "SELECT 2"}},
        {"SELECT \"a;\"\"b\", `c;`, [d;] FROM t; SELECT 2",
         {"SELECT \"a;\"\"b\", `c;`, [d;] FROM t", "SELECT 2"}},
        {"SELECT 1 -- a; comment\n, 2; SELECT 3", {"SELECT 1 -- a; comment\n, 2", "SELECT 3"}},
        {"SELECT /* ; */ 1; SELECT 2", {"SELECT /* ; */ 1", "SELECT 2"}},
        {"SELECT E'a\\';b'; SELECT 2", {"SELECT E'a\\';b'", "SELECT 2"}},
        // A backslash ends nothing in a plain string.
        {"SELECT 'a\\'; SELECT 2", {"SELECT 'a\\'", "SELECT 2"}},
        {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; SELECT f()",
         {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "SELECT f()"}},
        {"DO $body$ BEGIN PERFORM 1; END $body$; SELECT 2",
         {"DO $body$ BEGIN PERFORM 1; END $body$", "SELECT 2"}},
        // $1 is a parameter, a$b a name: no dollar quote begins at either.
        {"SELECT $1, a$b; SELECT 2", {"SELECT $1, a$b", "SELECT 2"}},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO u VALUES (1); "
         "UPDATE u SET x = CASE WHEN x > 1 THEN 0 ELSE 1 END; END; SELECT 2",
         {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO u VALUES (1); "
          "UPDATE u SET x = CASE WHEN x > 1 THEN 0 ELSE 1 END; END",
          "SELECT 2"}},
        {"CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END; SELECT 2",
         {"CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END", "SELECT 2"}},
        // BEGIN opens no body outside CREATE TRIGGER and CREATE FUNCTION.
        {"BEGIN; INSERT INTO t VALUES (1); COMMIT",
         {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"}},
        // Text left open runs to the end.
        {"SELECT 'open; SELECT 2", {"SELECT 'open; SELECT 2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Texts(c.script), c.statements) << c.script;
}

TEST(SqlScriptTest, StatementsKnowTheirLineKeywordAndReturning) {
    const std::vector<ScriptStatement> statements = SplitScript(
        "-- setup\nCREATE TABLE t (x INT);\n\n  insert into t values ('\n;\n') returning x;\n"
        "(SELECT 'returning');\nselect 1");
    // Stops the test here on a wrong count, as the lines below index up to 3.
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_EQ(statements[0].line, 2u);
    EXPECT_EQ(statements[0].keyword, "CREATE");
    EXPECT_FALSE(statements[0].returning);
    EXPECT_EQ(statements[1].line, 4u);
    EXPECT_EQ(statements[1].keyword, "INSERT");
    // RETURNING counts in any letter case, but only as a word of the statement: the quoted
    // 'returning' below does not.
    EXPECT_TRUE(statements[1].returning);
    EXPECT_EQ(statements[2].line, 7u);
    // A statement that begins with a parenthesis has no keyword, even with a SELECT inside.
    EXPECT_EQ(statements[2].keyword, "");
    EXPECT_FALSE(statements[2].returning);
    EXPECT_EQ(statements[3].line, 8u);
    EXPECT_EQ(statements[3].keyword, "SELECT");
}

}  // namespace
}  // namespace veskdba
