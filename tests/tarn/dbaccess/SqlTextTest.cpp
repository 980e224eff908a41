// Reading the clauses of SQL text: what lies outside parentheses, quotes and
// comments belongs to the statement itself.
#include "tarn/dbaccess/SqlText.h"

#include <gtest/gtest.h>

namespace tarn::dbaccess {
namespace {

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
    for (const auto& c : cases) {
        EXPECT_EQ(FromClauseJoins(c.sql), c.joins) << c.sql;
    }
}

}  // namespace
}  // namespace tarn::dbaccess
