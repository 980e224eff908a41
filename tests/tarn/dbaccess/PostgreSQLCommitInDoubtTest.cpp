// A COMMIT that the server carries out but never answers: the server waits
// for a synchronous standby that never comes, and its backend is ended while
// it waits. Only a look at the rows tells whether the transaction committed.
#include <chrono>
#include <string>
#include <thread>

#include "DbaTestSupport.h"
#include "PairServers.h"

namespace dbatest {
namespace {

// A server of the test's own, as the setting cannot change on a server that
// other tests share. Its default stays asynchronous commit, so that only the
// sessions that ask for synchronous commit wait.
class PostgreSQLCommitInDoubtTest : public testing::Test {
  protected:
    void SetUp() override { StartServer("primary", {"synchronous_standby_names=never_comes"}); }
    void TearDown() override { ServerScript("stop", "primary"); }
};

TEST_F(PostgreSQLCommitInDoubtTest, CommitWhoseConnectionBreaksBeforeTheAnswerIsInDoubt) {
    Ref<CTarnDBADataSource> source = OpenDataSource("PostgreSQL", Conninfo("primary"));
    Ref<CTarnDBASession> watcher = CreateSession(*source);
    ASSERT_TRUE(CreateCommand(*watcher)->Execute("CREATE TABLE orders (id integer PRIMARY KEY)", 0))
        << Report(*watcher);
    Ref<CTarnDBASession> writer = CreateSession(*source);
    Ref<CTarnDBACommand> command = CreateCommand(*writer);
    ASSERT_TRUE(command->Execute("SET synchronous_commit = on", 0)) << Report(*command);
    const std::string pid = QueryText(*writer, "SELECT pg_backend_pid()");
    ASSERT_TRUE(writer->StartTransaction()) << Report(*writer);
    ASSERT_TRUE(command->Execute("INSERT INTO orders VALUES (1)", 0)) << Report(*command);

    int committed = -1;
    std::thread committing([&writer, &committed] { committed = writer->Commit(); });
    const std::string waiting =
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep' AND pid = " + pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waited = false;
    while (!(waited = QueryText(*watcher, waiting) == "1") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Ended also when it never waited, so that the thread returns.
    QueryText(*watcher, "SELECT pg_terminate_backend(" + pid + ", 60000)");
    committing.join();
    ASSERT_TRUE(waited) << "the COMMIT never waited for the standby: " << Report(*writer);

    EXPECT_EQ(committed, 0);
    EXPECT_STREQ(writer->GetTarnErrorCode(), "08007");
    const std::string report = writer->GetTarnErrorMessage();
    EXPECT_EQ(report.rfind(Cp932("接続が切れたため、コミットされたかどうか分かりません。"), 0), 0u)
        << report;
    EXPECT_NE(report.find("server closed the connection"), std::string::npos) << report;
    // The session is lost as after any lost connection, and its data source says so.
    EXPECT_FALSE(writer->Rollback());
    EXPECT_STREQ(writer->GetTarnErrorCode(), "08006") << Report(*writer);
    int connected = 1;
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 0);
    // The application looks the row up by its key: here the server had committed it.
    writer.reset();
    command.reset();
    EXPECT_EQ(QueryText(*watcher, "SELECT count(*) FROM orders WHERE id = 1"), "1");
    ASSERT_TRUE(source->IsConnect(connected));
    EXPECT_EQ(connected, 1);
}

}  // namespace
}  // namespace dbatest
