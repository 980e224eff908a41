/*
 * Checks the helpers that put table names and row ids into SQL text: names are quoted with inner
 * quotes doubled, and row ids must parse completely as 64-bit integers.
 */
#include "input/SqlText.h"

#include <gtest/gtest.h>

#include "ToolError.h"

namespace veskdba {
namespace {

TEST(SqlTextTest, QuotesIdentifiersDoublingQuotes) {
    EXPECT_EQ(QuoteIdentifier("t"), "\"t\"");
    EXPECT_EQ(QuoteIdentifier("a\"; DROP TABLE t; --"), "\"a\"\"; DROP TABLE t; --\"");
    EXPECT_EQ(SelectRowById("x\"y", -3), "SELECT * FROM \"x\"\"y\" WHERE rowid = -3");
}

TEST(SqlTextTest, RowIdsAreWholeNumbersOnly) {
    EXPECT_EQ(ParseRowId("42"), 42);
    EXPECT_EQ(ParseRowId("-7"), -7);
    EXPECT_EQ(ParseRowId("+7"), 7);
    // The largest signed 64-bit value is taken; one more, last in the list below, is refused.
    EXPECT_EQ(ParseRowId("9223372036854775807"), 9223372036854775807LL);
    for (const char* bad :
         {"", "+", "-", "1 OR 1=1", "0x10", "1.5", " 1", "+-1", "--1", "9223372036854775808"}) {
        EXPECT_THROW(ParseRowId(bad), UsageError) << bad;
    }
}

}  // namespace
}  // namespace veskdba
