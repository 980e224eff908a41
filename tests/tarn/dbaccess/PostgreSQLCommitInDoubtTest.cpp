// A COMMIT that the server carries out but never answers: the server waits
// for a synchronous standby that never comes, and its backend is ended while
// it waits. Only a look at the rows tells whether the transaction committed.
#include <chrono>
#include <functional>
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

// Runs `write` on a thread, waits until the backend `pid` waits for the
// standby, and ends the backend. False when it never waited.
bool EndWhileCommitting(CTarnDBASession& watcher, const std::string& pid,
                        const std::function<void()>& write) {
    std::thread writing(write);
    const std::string waiting =
        "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep' AND pid = " + pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waited = false;
    while (!(waited = QueryText(watcher, waiting) == "1") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Ended also when it never waited, so that the thread returns.
    QueryText(watcher, "SELECT pg_terminate_backend(" + pid + ", 60000)");
    writing.join();
    return waited;
}

void ExpectInDoubt(const CTarnBaseClass& object) {
    EXPECT_STREQ(object.GetTarnErrorCode(), "08007") << Report(object);
    const std::string report = object.GetTarnErrorMessage();
    EXPECT_EQ(report.rfind(Cp932("接続が切れたため、コミットされたかどうか分かりません。"), 0), 0u)
        << report;
    EXPECT_NE(report.find("server closed the connection"), std::string::npos) << report;
}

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
    ASSERT_TRUE(EndWhileCommitting(*watcher, pid, [&] { committed = writer->Commit(); }))
        << "the COMMIT never waited for the standby: " << Report(*writer);

    EXPECT_EQ(committed, 0);
    ExpectInDoubt(*writer);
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

// What commits on the server's answer other than Commit: a statement outside
// a transaction, a rowset's write outside one (with a BLOB stream, in a
// transaction of the library's own), the caller's COMMIT through Execute.
TEST_F(PostgreSQLCommitInDoubtTest, WriteThatCommitsOnItsOwnIsInDoubtWhenItsConnectionBreaks) {
    Ref<CTarnDBADataSource> source = OpenDataSource("PostgreSQL", Conninfo("primary"));
    Ref<CTarnDBASession> watcher = CreateSession(*source);
    ASSERT_TRUE(CreateCommand(*watcher)->Execute(
        "CREATE TABLE orders (id integer PRIMARY KEY, note bytea)", 0))
        << Report(*watcher);
    struct Case {
        const char* name;
        int id;
        // Writes row `id`, through `rowset` where it opens one; the failure
        // is on `failed`.
        std::function<bool(CTarnDBASession&, CTarnDBACommand&, Ref<CTarnDBARowset>& rowset,
                           const CTarnBaseClass*& failed)>
            write;
    };
    const std::string insert = "INSERT INTO orders (id) VALUES (";
    const Case cases[] = {
        {"Execute outside a transaction", 1,
         [&](CTarnDBASession&, CTarnDBACommand& command, Ref<CTarnDBARowset>&,
             const CTarnBaseClass*& failed) {
             failed = &command;
             return command.Execute((insert + "1)").c_str(), 0) != 0;
         }},
        {"Execute with a time limit outside a transaction", 2,
         [&](CTarnDBASession&, CTarnDBACommand& command, Ref<CTarnDBARowset>&,
             const CTarnBaseClass*& failed) {
             failed = &command;
             return command.Execute((insert + "2)").c_str(), 600) != 0;
         }},
        {"a rowset's Update outside a transaction", 3,
         [](CTarnDBASession& session, CTarnDBACommand&, Ref<CTarnDBARowset>& rowset,
            const CTarnBaseClass*& failed) {
             rowset = OpenRowset(session, "orders", TARNDBA_UPDATABLE, 0);
             failed = rowset.get();
             return rowset && rowset->AddNew() && rowset->SetColumn(1, 3L, 0) && rowset->Update();
         }},
        {"a rowset's Update with a BLOB stream outside a transaction", 4,
         [](CTarnDBASession& session, CTarnDBACommand&, Ref<CTarnDBARowset>& rowset,
            const CTarnBaseClass*& failed) {
             rowset = OpenRowset(session, "orders", TARNDBA_UPDATABLE, 0);
             failed = rowset.get();
             bool alive = false;
             auto* stream = new GeneratedStream(1000, GeneratedStream::Stop::kNever, 0, &alive);
             const bool set = rowset && rowset->AddNew() && rowset->SetColumn(1, 4L, 0) &&
                              rowset->SetBLOBStream(2, stream, 1000, 0);
             stream->Release();
             return set && rowset->Update();
         }},
        {"COMMIT through Execute", 5,
         [&](CTarnDBASession& session, CTarnDBACommand& command, Ref<CTarnDBARowset>&,
             const CTarnBaseClass*& failed) {
             failed = &command;
             if (!session.StartTransaction() || !command.Execute((insert + "5)").c_str(), 0)) {
                 return false;
             }
             return command.Execute("COMMIT", 0) != 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<CTarnDBASession> writer = CreateSession(*source);
        Ref<CTarnDBACommand> command = CreateCommand(*writer);
        ASSERT_TRUE(command->Execute("SET synchronous_commit = on", 0)) << Report(*command);
        const std::string pid = QueryText(*writer, "SELECT pg_backend_pid()");
        bool written = true;
        Ref<CTarnDBARowset> rowset;
        const CTarnBaseClass* failed = nullptr;
        ASSERT_TRUE(EndWhileCommitting(
            *watcher, pid, [&] { written = c.write(*writer, *command, rowset, failed); }))
            << "it never waited for the standby: " << (failed ? Report(*failed) : "");
        EXPECT_FALSE(written);
        ASSERT_NE(failed, nullptr);
        ExpectInDoubt(*failed);
        EXPECT_FALSE(command->Execute("SELECT 1", 0));
        EXPECT_STREQ(command->GetTarnErrorCode(), "08006") << Report(*command);
        EXPECT_EQ(
            QueryText(*watcher, "SELECT count(*) FROM orders WHERE id = " + std::to_string(c.id)),
            "1");
    }
}

}  // namespace
}  // namespace dbatest
