// Statements run through commands: one at a time, reported when they fail,
// stopped when they run out of time.
#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

// Where the backends differ, ForBackend picks the expected value: the first argument is for
// SQLite, the second for PostgreSQL.
class CommandTest : public DbaTest {};

TEST_F(CommandTest, MalformedSqlFailsWithTheDatabasesMessageAndCode) {
    EXPECT_FALSE(m_command->Execute("SELEC 1", 0));
    EXPECT_STREQ(m_command->GetTarnErrorModule(), "TarnDBAccess");
    EXPECT_STREQ(m_command->GetTarnErrorFile(), ForBackend("SqliteConnection", "PgConnection"));
    // The code is the database's own: the name of SQLite's result code, or PostgreSQL's SQLSTATE,
    // where 42601 is a syntax error.
    EXPECT_STREQ(m_command->GetTarnErrorCode(), ForBackend("SQLITE_ERROR", "42601"));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(),
                 ForBackend("near \"SELEC\": syntax error", "syntax error at or near \"SELEC\""));
    CTarnDBARowset* rowset = nullptr;
    EXPECT_FALSE(m_command->OpenRowset(&rowset, "SELECT FROM", TARNDBA_READONLY, 0));
    EXPECT_EQ(rowset, nullptr);
    EXPECT_STREQ(m_command->GetTarnErrorCode(), ForBackend("SQLITE_ERROR", "42601"));
}

// A source that is no query by its first word is a table's name; where no
// table has it and it holds white space, it is the statement it looks like.
TEST_F(CommandTest, ASourceThatNamesNoTableIsReadAsAStatement) {
    Exec("CREATE TABLE \"two words\"(x INTEGER)");
    Exec("INSERT INTO \"two words\" VALUES (7)");
    CTarnDBARowset* rowset = nullptr;
    ASSERT_TRUE(m_command->OpenRowset(&rowset, "two words", TARNDBA_READONLY, 0))
        << Report(*m_command);
    const Ref<CTarnDBARowset> table(rowset);
    EXPECT_FALSE(m_command->OpenRowset(&rowset, "SELEC 1", TARNDBA_READONLY, 0));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), ForBackend("SQLITE_ERROR", "42601"));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(),
                 ForBackend("near \"SELEC\": syntax error", "syntax error at or near \"SELEC\""));
    // A single word stays a table's name.
    EXPECT_FALSE(m_command->OpenRowset(&rowset, "nosuch", TARNDBA_READONLY, 0));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(),
                 ForBackend("no such table: nosuch", "relation \"nosuch\" does not exist"));
    // A statement that returns rows without a SELECT opens as one.
    const std::string explain =
        ForBackend("PRAGMA table_info(\"two words\")", "TABLE \"two words\"");
    ASSERT_TRUE(m_command->OpenRowset(&rowset, explain.c_str(), TARNDBA_READONLY, 0))
        << Report(*m_command);
    const Ref<CTarnDBARowset> statement(rowset);
}

TEST_F(CommandTest, DatabaseMessagesArriveInCodePage932) {
    // The table name goes in as code page 932 and must come back in the same encoding inside the
    // message, so the expected text is converted as well.
    EXPECT_FALSE(m_command->Execute(("SELECT * FROM " + Cp932("存在しない表")).c_str(), 0));
    EXPECT_EQ(std::string(m_command->GetTarnErrorMessage()),
              Cp932(ForBackend("no such table: 存在しない表",
                               "relation \"存在しない表\" does not exist")));
}

TEST_F(CommandTest, OnlyOneStatementRunsPerCall) {
    Exec("CREATE TABLE t(x INTEGER)");
    EXPECT_FALSE(m_command->Execute("INSERT INTO t VALUES (1); DROP TABLE t", 0));
    // PostgreSQL's own refusal comes first there.
    EXPECT_STREQ(m_command->GetTarnErrorMessage(),
                 ForBackend(message::kMultipleStatements,
                            "cannot insert multiple commands into a prepared statement"));
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "0");
    // Comments and semicolons after the statement are no second statement.
    EXPECT_TRUE(m_command->Execute("INSERT INTO t VALUES (1); -- done\n;", 0))
        << Report(*m_command);
    CTarnDBARowset* rowset = nullptr;
    EXPECT_FALSE(m_command->OpenRowset(&rowset, "SELECT 1; SELECT 2", TARNDBA_READONLY, 0));
    EXPECT_FALSE(m_command->OpenRowset(&rowset, "WITH d AS (SELECT 1) DELETE FROM t RETURNING x",
                                       TARNDBA_READONLY, 0));
    // PostgreSQL's cursor takes no such statement at all.
    EXPECT_STREQ(m_command->GetTarnErrorMessage(),
                 ForBackend(message::kNotARowSource, "syntax error at or near \"DELETE\""));
    EXPECT_FALSE(m_command->OpenRowset(&rowset, "t", TARNDBA_APPENDONLY + 1, 0));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kOutOfRange);
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "1");
}

TEST_F(CommandTest, TimeoutStopsALongStatement) {
    // The recursion has no end condition and count(*) needs all of its rows, so only the time
    // limit can end the statement.
    const char* endless =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";
    EXPECT_FALSE(m_command->Execute(endless, 1));
    // Both codes say only that the statement was interrupted; the message is what names the time
    // limit as the cause.
    EXPECT_STREQ(m_command->GetTarnErrorCode(), ForBackend("SQLITE_INTERRUPT", "57014"));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kTimedOut);
    // The limit was for that call only.
    EXPECT_TRUE(m_command->Execute("SELECT 1", 0)) << Report(*m_command);
}

TEST_F(CommandTest, SqlThatDoesNotConvertFails) {
    // The byte A0 does not convert from code page 932, so the call fails with the library's own
    // message.
    EXPECT_FALSE(m_command->Execute("SELECT '\xA0'", 0));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kTextNotConvertible);
    EXPECT_FALSE(m_command->Execute(nullptr, 0));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kNullArgument);
}

TEST_F(CommandTest, CommandRowsetsSeeTheSessionsTransaction) {
    Exec("CREATE TABLE t(x INTEGER PRIMARY KEY)");
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO t VALUES (5)");
    CTarnDBARowset* rowset = nullptr;
    // The row with 5 is not committed yet, so the rowset can see it only from within the session's
    // own transaction.
    ASSERT_TRUE(m_command->OpenRowset(&rowset, "t", TARNDBA_UPDATABLE, 0)) << Report(*m_command);
    Ref<CTarnDBARowset> rows(rowset);
    ASSERT_TRUE(rows->MoveNext());
    // MoveNext can also succeed when it moves past the last row, so its result alone does not
    // prove that a row was found.
    EXPECT_FALSE(rows->IsEOF());
    ASSERT_TRUE(m_session->Rollback());
}

}  // namespace
}  // namespace dbatest
