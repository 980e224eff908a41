// Rowsets of a command whose SELECT takes bound values: each type compared
// as the database compares it, values that never become SQL, a lookup loop
// that binds only what changes, and clear refusals of values that do not
// fill the placeholders.
#include <cmath>
#include <functional>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

// Runs SELECTs with placeholders through one command and checks which rows of a small table p come
// back. SetUp fills p with three rows whose values differ in each column, so the ids returned tell
// which row a bound value matched. A test binds values on m_command by placeholder number, counted
// from 1, then opens a rowset, either itself or through Ids, which turns the rows into a list such
// as "2,3". The values stay with the command from one opening to the next until they are bound
// again or cleared, so tests that run several cases call ClearBindings between them.
class BoundParameterTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec(std::string("CREATE TABLE p(id INTEGER PRIMARY KEY, i BIGINT, r ") +
             ForBackend("REAL", "double precision") + ", t VARCHAR(40), d NUMERIC(10,2), b " +
             ForBackend("BLOB", "bytea") + ")");
        // The whole statement goes through Cp932, which leaves its ASCII part as it is. In code
        // page 932 the first character of the text is the bytes 95 5C, and 5C is also the
        // backslash, so text handled byte by byte could be damaged here.
        Exec(Cp932(std::string("INSERT INTO p VALUES (1, 42, 2.5, '表の値', 12.50, ") +
                   ForBackend("X'00FF01'", "'\\x00ff01'") + ")"));
        // With its doubled quotes undone, t holds x' OR '1'='1, the very text that a later case
        // binds. i is NULL in this row alone, which the NULL cases rely on, and -0.125 is exact in
        // binary, so r can be compared with =.
        Exec("INSERT INTO p VALUES (2, NULL, -0.125, 'x'' OR ''1''=''1', 7, NULL)");
        // -9000000000 does not fit in 32 bits, and t is empty text rather than NULL.
        Exec("INSERT INTO p VALUES (3, -9000000000, 1e300, '', -0.01, NULL)");
    }

    // The ids of the rows, in order, that the command's rowset of `sql` gives.
    std::string Ids(const std::string& sql) {
        CTarnDBARowset* opened = nullptr;
        // A failed opening comes back as text, so the caller's comparison with the expected ids
        // fails and shows the report. No matching rows give an empty string, which differs from
        // any failure.
        if (!m_command->OpenRowset(&opened, sql.c_str(), TARNDBA_READONLY, 0)) {
            return "fails: " + Report(*m_command);
        }
        Ref<CTarnDBARowset> rowset(opened);
        std::string ids;
        // MoveNext succeeds at the end of the rows too; IsEOF is what ends the loop, while a
        // failing MoveNext ends it without a report.
        while (rowset->MoveNext() && !rowset->IsEOF()) {
            long id = 0;
            int isNull = 0;
            EXPECT_TRUE(rowset->GetColumn(1ul, id, isNull)) << Report(*rowset);
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
        }
        return ids;
    }
};

TEST_F(BoundParameterTest, EachTypeMatchesTheRowsThatHoldItsValue) {
    const unsigned char bytes[] = {0x00, 0xFF, 0x01};
    const std::string text = Cp932("表の値");
    struct Case {
        const char* name;
        const char* where;
        // A function for each case lets it choose its own Bind method. Some lambdas capture text
        // or bytes by reference, so those locals must outlive the cases.
        std::function<int(CTarnDBACommand&)> bind;
        const char* ids;
    };
    // Decimals are bound as an unscaled integer and a scale: 1250 with scale 2 is 12.50, row 1,
    // and -1 with scale 2 is -0.01, row 3. The NULL cases need coalesce because i = NULL is true
    // for no row; with it, a bound NULL becomes -1, and so does only row 2's i. In the last case i
    // < 0 finds row 3 and r < 0 finds row 2.
    const std::vector<Case> cases = {
        {"integer", "i = ?", [](CTarnDBACommand& c) { return c.BindLong(1, 42); }, "1"},
        {"negative integer beyond 32 bits", "i = ?",
         [](CTarnDBACommand& c) { return c.BindLong(1, -9000000000L); }, "3"},
        {"double", "r = ?", [](CTarnDBACommand& c) { return c.BindDouble(1, -0.125); }, "2"},
        {"double at its limits", "r > ?", [](CTarnDBACommand& c) { return c.BindDouble(1, 1e299); },
         "3"},
        {"code page 932 text", "t = ?",
         [&text](CTarnDBACommand& c) { return c.BindString(1, text.c_str()); }, "1"},
        {"empty text", "t = ?", [](CTarnDBACommand& c) { return c.BindString(1, ""); }, "3"},
        {"text that would be SQL", "t = ?",
         [](CTarnDBACommand& c) { return c.BindString(1, "x' OR '1'='1"); }, "2"},
        {"text that would end the query", "t = ?",
         [](CTarnDBACommand& c) { return c.BindString(1, "' OR 1=1 --"); }, ""},
        {"decimal", "d = ?", [](CTarnDBACommand& c) { return c.BindDecimal(1, 1250, 2); }, "1"},
        {"negative decimal", "d = ?", [](CTarnDBACommand& c) { return c.BindDecimal(1, -1, 2); },
         "3"},
        {"decimal of scale 0", "d = ?", [](CTarnDBACommand& c) { return c.BindDecimal(1, 7, 0); },
         "2"},
        {"bytes", "b = ?", [&bytes](CTarnDBACommand& c) { return c.BindBytes(1, bytes, 3); }, "1"},
        {"NULL", "coalesce(i, -1) = coalesce(?, -1)",
         [](CTarnDBACommand& c) { return c.BindNull(1); }, "2"},
        {"a null string is NULL", "coalesce(i, -1) = coalesce(?, -1)",
         [](CTarnDBACommand& c) { return c.BindString(1, nullptr); }, "2"},
        {"several, numbered in order", "i < ? OR r < ?",
         [](CTarnDBACommand& c) { return c.BindLong(1, 0) && c.BindDouble(2, 0.0); }, "2,3"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(test.bind(*m_command)) << Report(*m_command);
        EXPECT_EQ(Ids(std::string("SELECT id FROM p WHERE ") + test.where + " ORDER BY id"),
                  test.ids);
        // A second value left over from one case would make a following query with a single
        // placeholder fail for its count of values.
        EXPECT_TRUE(m_command->ClearBindings());
    }
    EXPECT_EQ(QueryText("SELECT count(*) FROM p"), "3");
}

TEST_F(BoundParameterTest, ALookupLoopBindsOnlyWhatChangesAndReadsEachRowsValues) {
    const std::string select = "SELECT id, t, b FROM p WHERE id = ? AND r <> ?";
    // The second placeholder is bound first and only once; its value has to last through all eight
    // openings. No row has 99 in r, so this condition excludes none and id alone decides.
    ASSERT_TRUE(m_command->BindDouble(2, 99.0));
    // The second round goes back to id 1 after id 4 found nothing, so neither an earlier value nor
    // an earlier end of rows may linger.
    for (int round = 0; round < 2; ++round) {
        for (long id : {1L, 2L, 3L, 4L}) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(m_command->BindLong(1, id));
            CTarnDBARowset* opened = nullptr;
            ASSERT_TRUE(m_command->OpenRowset(&opened, select.c_str(), TARNDBA_READONLY, 0))
                << Report(*m_command);
            Ref<CTarnDBARowset> rowset(opened);
            ASSERT_TRUE(rowset->MoveNext()) << Report(*rowset);
            if (id != 1) {
                // Ids 2 and 3 need only have a row; id 4 has none, so its rowset is at the end
                // after the first MoveNext.
                EXPECT_EQ(rowset->IsEOF() != 0, id == 4);
                continue;
            }
            ASSERT_FALSE(rowset->IsEOF());
            CString text;
            int isNull = 0;
            EXPECT_TRUE(rowset->GetColumn(2ul, text, isNull));
            EXPECT_EQ(std::string(text.GetString()), Cp932("表の値"));
            CArray<unsigned char, const unsigned char&> bytes;
            EXPECT_TRUE(rowset->GetColumnAsBytes(3ul, bytes, isNull)) << Report(*rowset);
            ASSERT_EQ(bytes.GetSize(), 3);
            // The byte after a leading zero byte shows that the value is not cut off at the zero.
            EXPECT_EQ(bytes[1], 0xFF);
            EXPECT_TRUE(rowset->MoveNext() && rowset->IsEOF());
        }
    }
}

TEST_F(BoundParameterTest, RowsetsOfOneTextOpenAtOnceKeepTheValuesTheyOpenedWith) {
    const char* select = "SELECT id FROM p WHERE id >= ? ORDER BY id";
    ASSERT_TRUE(m_command->BindLong(1, 1));
    CTarnDBARowset* opened = nullptr;
    ASSERT_TRUE(m_command->OpenRowset(&opened, select, TARNDBA_READONLY, 0));
    Ref<CTarnDBARowset> first(opened);
    // The first rowset is open but has read nothing yet, so binding 3 now would show in its rows
    // if it looked at the command's values again.
    ASSERT_TRUE(m_command->BindLong(1, 3));
    ASSERT_TRUE(m_command->OpenRowset(&opened, select, TARNDBA_READONLY, 0));
    Ref<CTarnDBARowset> second(opened);
    const auto next = [](CTarnDBARowset& rowset) {
        long id = 0;
        int isNull = 0;
        EXPECT_TRUE(rowset.MoveNext()) << Report(rowset);
        // 0 stands for the end, as no row has that id. It is written as a long because both
        // returns of the lambda must have the same type.
        if (rowset.IsEOF()) return 0L;
        EXPECT_TRUE(rowset.GetColumn(1ul, id, isNull));
        return id;
    };
    // Reads alternate so that each rowset must keep its own position as well as its value: the
    // second gives 3 and ends, while the first goes on through 1, 2 and 3.
    EXPECT_EQ(next(*second), 3);
    EXPECT_EQ(next(*first), 1);
    EXPECT_EQ(next(*second), 0);
    EXPECT_EQ(next(*first), 2);
    EXPECT_EQ(next(*first), 3);
    EXPECT_EQ(next(*first), 0);
}

TEST_F(BoundParameterTest, ACopyOfACommandHasValuesOfItsOwn) {
    ASSERT_TRUE(m_command->BindLong(1, 1));
    CTarnDBACommand copy(*m_command);
    ASSERT_TRUE(copy.BindLong(1, 2));
    const char* select = "SELECT id FROM p WHERE id = ?";
    CTarnDBARowset* opened = nullptr;
    ASSERT_TRUE(copy.OpenRowset(&opened, select, TARNDBA_READONLY, 0)) << Report(copy);
    Ref<CTarnDBARowset> rowset(opened);
    long id = 0;
    int isNull = 0;
    ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF() && rowset->GetColumn(1ul, id, isNull));
    EXPECT_EQ(id, 2);
    rowset.reset();
    // The original still finds row 1, although the copy was bound to 2 and has been opened since.
    EXPECT_EQ(Ids(select), "1");
    // Assignment replaces the copy's own value 2 with the original's 1.
    copy = *m_command;
    ASSERT_TRUE(copy.OpenRowset(&opened, select, TARNDBA_READONLY, 0)) << Report(copy);
    rowset.reset(opened);
    ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF() && rowset->GetColumn(1ul, id, isNull));
    EXPECT_EQ(id, 1);
}

TEST_F(BoundParameterTest, AnUpdatableRowsetOfBoundValuesWritesItsRow) {
    ASSERT_TRUE(m_command->BindLong(1, 2));
    CTarnDBARowset* opened = nullptr;
    ASSERT_TRUE(
        m_command->OpenRowset(&opened, "SELECT id, t FROM p WHERE id = ?", TARNDBA_UPDATABLE, 0))
        << Report(*m_command);
    Ref<CTarnDBARowset> rowset(opened);
    ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF());
    ASSERT_TRUE(rowset->SetColumn(2ul, "changed", 0) && rowset->Update()) << Report(*rowset);
    rowset.reset();
    EXPECT_EQ(QueryText("SELECT t FROM p WHERE id = 2"), "changed");
    // Only the row selected by the bound id may have been written.
    EXPECT_EQ(QueryText("SELECT count(*) FROM p WHERE t = 'changed'"), "1");
}

// "?" inside strings, quoted names and comments is text, not a placeholder.
TEST_F(BoundParameterTest, OnlyPlaceholdersOutsideQuotesAndCommentsTakeValues) {
    ASSERT_TRUE(m_command->BindLong(1, 1));
    // Five question marks stand here but one value is bound, so counting any of the other four as
    // a placeholder would make the opening fail.
    EXPECT_EQ(Ids("SELECT id, '?' AS \"q?\" FROM p /* ? */ WHERE id = ? -- ?\n"), "1");
    // The doubled quote does not end the string, so the question mark after it is still text. The
    // value bound above serves this query too.
    EXPECT_EQ(Ids("SELECT id FROM p WHERE t <> 'it''s ?' AND id = ?"), "1");
}

TEST_F(BoundParameterTest, ValuesThatDoNotFillThePlaceholdersAreRefused) {
    struct Case {
        const char* name;
        std::function<void(CTarnDBACommand&)> bind;
        const char* source;
        const char* message;
    };
    // In the third case the count alone would pass: binding index 2 makes room for two values, but
    // the first was never given, hence a message of its own. A table name has no placeholders, so
    // even one value is too many.
    const std::vector<Case> cases = {
        {"one value too many", [](CTarnDBACommand& c) { c.BindLong(1, 1), c.BindLong(2, 2); },
         "SELECT id FROM p WHERE id = ?", message::kParameterCountMismatch},
        {"one value too few", [](CTarnDBACommand& c) { c.BindLong(1, 1); },
         "SELECT id FROM p WHERE id = ? OR id = ?", message::kParameterCountMismatch},
        {"a placeholder left without a value", [](CTarnDBACommand& c) { c.BindLong(2, 1); },
         "SELECT id FROM p WHERE id = ? OR id = ?", message::kParameterNotBound},
        {"a table name", [](CTarnDBACommand& c) { c.BindLong(1, 1); }, "p",
         message::kParameterCountMismatch},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.bind(*m_command);
        CTarnDBARowset* rowset = nullptr;
        EXPECT_FALSE(m_command->OpenRowset(&rowset, test.source, TARNDBA_READONLY, 0));
        EXPECT_EQ(rowset, nullptr);
        // The error is read from the command, since a refused opening leaves no rowset to ask.
        EXPECT_STREQ(m_command->GetTarnErrorMessage(), test.message);
        EXPECT_STREQ(m_command->GetTarnErrorModule(), "TarnDBAccess");
        // Without this the values 1 and 2 of the first case would remain, and the second case,
        // meant to be one short, would fill both its placeholders and open.
        m_command->ClearBindings();
    }
    // After ClearBindings the command opens as it always has.
    EXPECT_EQ(Ids("SELECT id FROM p WHERE id = 3"), "3");
}

// SQLite takes a placeholder left without a value for NULL: a statement
// kept from a rowset of bound values opens without them as one prepared anew.
TEST_F(BoundParameterTest, SQLiteOnlyARowsetWithoutValuesHoldsNoneOfTheLastRowsets) {
    // The id found tells what the placeholder held: a bound 1 gives row 1, and NULL falls back to
    // 3.
    const std::string select = "SELECT id FROM p WHERE id = coalesce(?, 3)";
    const std::vector<std::function<void(CTarnDBACommand&)>> binds = {
        [](CTarnDBACommand& c) { c.BindLong(1, 1); },
        [](CTarnDBACommand& c) { c.BindString(1, "1"); },
        [](CTarnDBACommand& c) { c.BindDouble(1, 1.0); },
    };
    for (std::size_t i = 0; i < binds.size(); ++i) {
        SCOPED_TRACE(i);
        binds[i](*m_command);
        EXPECT_EQ(Ids(select), "1");
        m_command->ClearBindings();
        // Opened twice, so that both the opening right after a bound one and the opening after an
        // unbound one are checked.
        EXPECT_EQ(Ids(select), "3");
        EXPECT_EQ(Ids(select), "3");
    }
}

TEST_F(BoundParameterTest, ValuesThatCannotBeBoundAreRefusedAtTheBind) {
    const std::string unconvertible = "\x85\x40";  // no character of code page 932
    struct Case {
        const char* name;
        std::function<int(CTarnDBACommand&)> bind;
        const char* message;
    };
    // A null pointer with length 3 promises bytes that are not there and is refused, unlike a null
    // string, which binds NULL.
    const std::vector<Case> cases = {
        {"index 0", [](CTarnDBACommand& c) { return c.BindLong(0, 1); }, message::kOutOfRange},
        {"index past the databases' limit", [](CTarnDBACommand& c) { return c.BindNull(32767); },
         message::kOutOfRange},
        {"NaN", [](CTarnDBACommand& c) { return c.BindDouble(1, std::nan("")); },
         message::kNotConvertible},
        {"text without a UTF-8 form",
         [&unconvertible](CTarnDBACommand& c) { return c.BindString(1, unconvertible.c_str()); },
         message::kTextNotConvertible},
        {"null bytes with a length", [](CTarnDBACommand& c) { return c.BindBytes(1, nullptr, 3); },
         message::kNullArgument},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Nothing is cleared between the cases, so a value kept by any refused bind would reach
        // the query after the loop, which has no placeholder and would then fail to open.
        EXPECT_FALSE(test.bind(*m_command));
        EXPECT_STREQ(m_command->GetTarnErrorMessage(), test.message);
    }
    // None of them left a value behind.
    EXPECT_EQ(Ids("SELECT id FROM p WHERE id = 3"), "3");
    // The highest index accepted, one below the 32767 refused above.
    EXPECT_TRUE(m_command->BindNull(32766));
}

}  // namespace
}  // namespace dbatest
