// Letter case in SQL text as SQLite sees it, ASCII alone, even where the
// caller's locale folds 'i' and 'I' otherwise.
#include "DbaTestSupport.h"
#include "tests/platform/TurkishLocale.h"

namespace dbatest {
namespace {

class LetterCaseTest : public DbaTest {
  protected:
    void SetUp() override {
        if (!m_locale.Unavailable().empty()) GTEST_SKIP() << m_locale.Unavailable();
        DbaTest::SetUp();
    }

  private:
    const TurkishLocale m_locale;
};

TEST_F(LetterCaseTest, ProviderNameInAnyCase) {
    CTarnBaseClass* created = nullptr;
    ASSERT_TRUE(TarnDBACreateInstance(CIDDBA_DATASOURCE, &created));
    Ref<CTarnDBADataSource> source(static_cast<CTarnDBADataSource*>(created));
    EXPECT_TRUE(
        source->Open(ForBackend("SQLITE", "POSTGRESQL"), m_database.DataSource().c_str(), "", ""))
        << Report(*source);
}

// PostgreSQL folds names of types itself and knows none of SQLite's affinity.
TEST_F(LetterCaseTest, SQLiteOnlyDeclaredTypesInLowerCase) {
    // The last two are not names of the table: SQLite's affinity decides.
    Exec(
        "CREATE TABLE m(a int, b bigint, c smallint, d timestamp, e varchar(12), f UINT, g "
        "LONGCHAR)");
    Ref<CTarnDBARowset> rowset = Open("m");
    const struct {
        unsigned short type;
        unsigned long size;
    } expected[] = {{3, 4}, {20, 8}, {2, 2}, {135, 16}, {129, 12}, {3, 4}, {129, 2147483647}};
    unsigned long col = 0;
    for (const auto& e : expected) {
        SCOPED_TRACE(++col);
        unsigned short type = 0;
        unsigned long size = 0;
        ASSERT_TRUE(rowset->GetColumnType(col, type));
        ASSERT_TRUE(rowset->GetColumnSize(col, size));
        EXPECT_EQ(type, e.type);
        EXPECT_EQ(size, e.size);
    }
}

TEST_F(LetterCaseTest, KeywordInLowerCase) {
    Exec("CREATE TABLE t(v INTEGER)");
    Exec("INSERT INTO t VALUES (5)");
    Ref<CTarnDBARowset> with = Open("with d as (select v from t) select v from d");
    ASSERT_TRUE(with && with->MoveNext() && !with->IsEOF());
    long value = 0;
    int isNull = 1;
    EXPECT_TRUE(with->GetColumn(1, value, isNull)) << Report(*with);
    EXPECT_EQ(value, 5);
}

// A column named ROWID hides the rowid, so the row is found by another of its names.
TEST_F(LetterCaseTest, SQLiteOnlyColumnThatHidesTheRowidInUpperCase) {
    Exec("CREATE TABLE h(ROWID TEXT, s TEXT)");
    Exec("INSERT INTO h VALUES ('a', 'x'), ('b', 'y')");
    Ref<CTarnDBARowset> rowset = Open("h", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset && rowset->MoveNext());
    ASSERT_TRUE(rowset->SetColumn(2, "again", 0)) << Report(*rowset);
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(QueryText("SELECT group_concat(ROWID || '=' || s) FROM h"), "a=again,b=y");
}

}  // namespace
}  // namespace dbatest
