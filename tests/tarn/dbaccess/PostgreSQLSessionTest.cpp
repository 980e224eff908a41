// PostgreSQL sessions whose transaction or connection the server ends.
// Each test works in a schema of its own, so tests may run in parallel.
#include <chrono>
#include <string>
#include <thread>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

class PostgreSQLSessionTest : public DbaTest {
  protected:
    // Has the server close the connection of the session of `command`, whose
    // process is `pid`: by `closing`, SQL of another session ("$pid" the
    // process), or, without one, for idling in its transaction.
    void CloseConnection(const char* closing, const std::string& pid, CTarnDBACommand& command) {
        if (closing) {
            std::string sql = closing;
            sql.replace(sql.find("$pid"), 4, pid);
            EXPECT_EQ(m_database.QueryText(sql), "t");
            return;
        }
        // The server may close it between the statements of this very call.
        command.Execute("SET idle_in_transaction_session_timeout = 1", 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_database.QueryText("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) !=
               "0") {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still open";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

const char kTerminate[] = "SELECT pg_terminate_backend($pid, 60000)";

// The server closes the session's connection, at once or when the session
// idles in its transaction: the call that finds it fails with libpq's report
// and code 08006, and so does every later one, Rollback included. Nothing of
// the transaction was committed.
TEST_F(PostgreSQLSessionTest, ConnectionTheServerClosedFailsEveryLaterCall) {
    Exec("CREATE TABLE t (x int PRIMARY KEY)");
    struct Case {
        const char* closing;  // SQL of another session, "$pid" the session's process
        const char* reason;   // in libpq's report
    };
    const Case cases[] = {
        {kTerminate, "terminating connection due to administrator"},
        {nullptr, "terminating connection due to idle-in-transaction timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Ref<CTarnDBADataSource> source = OpenDataSource("PostgreSQL", m_database.DataSource());
        Ref<CTarnDBASession> session = CreateSession(*source);
        Ref<CTarnDBACommand> command = CreateCommand(*session);
        Ref<CTarnDBARowset> rowset = OpenRowset(*session, "t", TARNDBA_UPDATABLE, 0);
        ASSERT_TRUE(command && rowset);
        const std::string pid = dbatest::QueryText(*session, "SELECT pg_backend_pid()");
        ASSERT_TRUE(session->StartTransaction()) << Report(*session);
        ASSERT_TRUE(command->Execute("INSERT INTO t VALUES (1)", 0)) << Report(*command);
        CloseConnection(c.closing, pid, *command);
        EXPECT_FALSE(command->Execute("INSERT INTO t VALUES (2)", 0));
        const std::string report = command->GetTarnErrorMessage();
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        EXPECT_NE(report.find("server closed the connection"), std::string::npos) << report;
        const auto expectLost = [&report](const CTarnBaseClass& object) {
            EXPECT_EQ(object.GetTarnErrorMessage(), report);
            EXPECT_STREQ(object.GetTarnErrorCode(), "08006");
        };
        expectLost(*command);
        EXPECT_FALSE(command->Execute("SELECT 1", 0));
        expectLost(*command);
        EXPECT_FALSE(rowset->MoveNext());
        expectLost(*rowset);
        ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, 3L, 0));
        EXPECT_FALSE(rowset->Update());
        expectLost(*rowset);
        CTarnDBARowset* opened = nullptr;
        EXPECT_FALSE(session->OpenRowset(&opened, "t", TARNDBA_READONLY, 0));
        expectLost(*session);
        EXPECT_FALSE(session->Commit());
        expectLost(*session);
        for (int call = 0; call < 2; ++call) {
            EXPECT_FALSE(session->Rollback());
            expectLost(*session);
        }
        EXPECT_FALSE(session->StartTransaction());
        expectLost(*session);
        EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "0");
    }
}

// A Commit that finds the connection closed cannot know whether the server
// read the COMMIT before it closed: it reports the outcome unknown (08007),
// also where, as here, the server had ended the session before the COMMIT.
// The calls after it fail as after any lost connection.
TEST_F(PostgreSQLSessionTest, CommitThatFindsTheConnectionClosedReportsItsOutcomeUnknown) {
    Exec("CREATE TABLE t (x int PRIMARY KEY)");
    Ref<CTarnDBADataSource> source = OpenDataSource("PostgreSQL", m_database.DataSource());
    Ref<CTarnDBASession> session = CreateSession(*source);
    Ref<CTarnDBACommand> command = CreateCommand(*session);
    ASSERT_TRUE(command);
    const std::string pid = dbatest::QueryText(*session, "SELECT pg_backend_pid()");
    ASSERT_TRUE(session->StartTransaction()) << Report(*session);
    ASSERT_TRUE(command->Execute("INSERT INTO t VALUES (1)", 0)) << Report(*command);
    CloseConnection(kTerminate, pid, *command);
    EXPECT_FALSE(session->Commit());
    EXPECT_STREQ(session->GetTarnErrorCode(), "08007") << Report(*session);
    const std::string report = session->GetTarnErrorMessage();
    EXPECT_EQ(report.rfind(message::kCommitOutcomeUnknown, 0), 0u) << report;
    EXPECT_NE(report.find("terminating connection due to administrator"), std::string::npos)
        << report;
    EXPECT_FALSE(session->Rollback());
    EXPECT_STREQ(session->GetTarnErrorCode(), "08006");
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), "0");
}

// IsConnect answers from what the sessions have seen, without a round trip:
// 1 until a call finds the connection of a session closed, then 0 while that
// session lasts; the other sessions go on.
TEST_F(PostgreSQLSessionTest, IsConnectAnswersZeroWhileASessionHoldsAConnectionSeenClosed) {
    Ref<CTarnDBADataSource> source = OpenDataSource("PostgreSQL", m_database.DataSource());
    Ref<CTarnDBASession> lost = CreateSession(*source);
    Ref<CTarnDBASession> other = CreateSession(*source);
    const std::string pid = dbatest::QueryText(*lost, "SELECT pg_backend_pid()");
    EXPECT_EQ(m_database.QueryText("SELECT pg_terminate_backend(" + pid + ", 60000)"), "t");
    int connected = 0;
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 1);  // not seen yet
    EXPECT_FALSE(lost->StartTransaction());
    EXPECT_STREQ(lost->GetTarnErrorCode(), "08006");
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(dbatest::QueryText(*other, "SELECT 1"), "1");
    Ref<CTarnDBASession> renewed = CreateSession(*source);
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 0);
    lost.reset();
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 1);
    ASSERT_TRUE(source->Close());
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 0);
}

// A COMMIT that the server fails has rolled the transaction back: until the
// caller's Rollback, which succeeds, no statement runs (it would commit on
// its own).
TEST_F(PostgreSQLSessionTest, FailedCommitRefusesStatementsUntilRollback) {
    Exec("CREATE TABLE p (id int PRIMARY KEY)");
    Exec("CREATE TABLE c (id int PRIMARY KEY, p int REFERENCES p DEFERRABLE INITIALLY DEFERRED)");
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO c VALUES (1, 5)");
    EXPECT_FALSE(m_session->Commit());
    EXPECT_STREQ(m_session->GetTarnErrorCode(), "23503");
    EXPECT_FALSE(m_command->Execute("INSERT INTO p VALUES (1)", 0));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kTransactionRolledBack);
    EXPECT_STREQ(m_command->GetTarnErrorCode(), "23503");
    ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);
    EXPECT_FALSE(m_session->Rollback());  // nothing left to roll back
    EXPECT_EQ(QueryText("SELECT (SELECT count(*) FROM p) + (SELECT count(*) FROM c)"), "0");
}

}  // namespace
}  // namespace dbatest
