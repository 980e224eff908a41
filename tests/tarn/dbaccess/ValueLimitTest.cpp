// Values and statements longer than the database takes fail with one report
// that gives the limit, whichever call meets it.
#include <sqlite3.h>

#include <functional>
#include <string>

#include "DbaTestSupport.h"
#include "platform/ShellApi.h"

namespace dbatest {
namespace {

constexpr int kValueLimit = 4000;
constexpr int kStatementLimit = 3000;

void ExpectTooLarge(const CTarnBaseClass& object, int limit) {
    EXPECT_EQ(object.GetTarnErrorMessage(),
              Cp932("値が大きすぎます。上限は" + std::to_string(limit) + "バイトです。"))
        << Report(object);
    EXPECT_STREQ(object.GetTarnErrorCode(), "SQLITE_TOOBIG");
}

// A stream announced as `length` bytes: SQLite refuses the length before
// anything is read, so the stream needs only one.
int SetAnnouncedStream(CTarnDBARowset& rowset, unsigned long column, unsigned long length) {
    const BYTE byte = 0;
    IStream* stream = SHCreateMemStream(&byte, 1);
    const int set = rowset.SetBLOBStream(column, stream, length, 0);
    stream->Release();
    return set;
}

int LowerLimits(sqlite3* db, char** /*error*/, const sqlite3_api_routines* /*api*/) {
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kValueLimit);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kStatementLimit);
    return SQLITE_OK;
}

// Every connection that the fixture's data source opens has limits small
// enough that no test needs a gigabyte. The limits are SQLite's, set through
// its own hooks; PostgreSQL's server has fixed ones of its own.
class ValueLimitSQLiteOnlyTest : public DbaTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(&LowerLimits)), SQLITE_OK);
        DbaTest::SetUp();
        Exec("CREATE TABLE t(s TEXT, b BLOB)");
    }
    void TearDown() override {
        DbaTest::TearDown();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&LowerLimits));
    }
};

TEST_F(ValueLimitSQLiteOnlyTest, WritesBeyondTheLimitFailWithIt) {
    const std::string tooLong(kValueLimit + 1, 'a');
    const std::string half(kValueLimit / 2 + 1, 'h');  // fits alone, not twice in one row
    const auto bytes = [](const std::string& text) {
        return reinterpret_cast<const unsigned char*>(text.data());
    };
    const struct {
        const char* what;
        std::function<int(CTarnDBARowset&)> set;
    } cases[] = {
        {"text", [&](CTarnDBARowset& r) { return r.SetColumn(1, tooLong.c_str(), 0); }},
        {"bytes",
         [&](CTarnDBARowset& r) {
             return r.SetColumnAsBytes(2, bytes(tooLong), tooLong.size(), 0);
         }},
        {"stream", [](CTarnDBARowset& r) { return SetAnnouncedStream(r, 2, kValueLimit + 1); }},
        {"row",
         [&](CTarnDBARowset& r) {
             return r.SetColumn(1, half.c_str(), 0) &&
                    r.SetColumnAsBytes(2, bytes(half), half.size(), 0);
         }},
    };
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(rowset->AddNew());
        ASSERT_TRUE(c.set(*rowset)) << Report(*rowset);
        EXPECT_FALSE(rowset->Update());
        ExpectTooLarge(*rowset, kValueLimit);
    }
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "0");
    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(rowset->SetColumn(1, half.c_str(), 0));
    EXPECT_TRUE(rowset->Update()) << Report(*rowset);
}

TEST_F(ValueLimitSQLiteOnlyTest, StatementsBeyondTheLimitFailWithIt) {
    // The text of a statement has a limit of its own.
    const std::string longStatement = "SELECT 1 -- " + std::string(kStatementLimit, '-');
    EXPECT_FALSE(m_command->Execute(longStatement.c_str(), 0));
    ExpectTooLarge(*m_command, kStatementLimit);

    EXPECT_FALSE(m_command->Execute("INSERT INTO t(b) VALUES (zeroblob(4001))", 0));
    ExpectTooLarge(*m_command, kValueLimit);
    Exec("INSERT INTO t(s) VALUES (hex(zeroblob(1500)))");
    CTarnDBARowset* rowset = nullptr;
    EXPECT_FALSE(m_session->OpenRowset(&rowset, "SELECT s || s FROM t", TARNDBA_READONLY, 0));
    ExpectTooLarge(*m_session, kValueLimit);
}

// SQLite's built-in length limit.
class DefaultValueLimitSQLiteOnlyTest : public DbaTest {};

TEST_F(DefaultValueLimitSQLiteOnlyTest, StreamLongerThanSqliteTakesFailsWithTheLimit) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const int limit =
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);  // 1000000000 unless built otherwise
    sqlite3_close(db);
    Exec("CREATE TABLE b(data BLOB)");
    Ref<CTarnDBARowset> rowset = Open("b", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(SetAnnouncedStream(*rowset, 1, static_cast<unsigned long>(limit) + 1));
    EXPECT_FALSE(rowset->Update());
    ExpectTooLarge(*rowset, limit);
    EXPECT_EQ(QueryText("SELECT count(*) FROM b"), "0");
}

}  // namespace
}  // namespace dbatest
