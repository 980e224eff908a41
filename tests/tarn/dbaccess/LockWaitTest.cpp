// Sessions of one SQLite file meeting each other's locks, in both journal
// modes: a waiting writer gets its turn, and a write that cannot wait says
// what to do instead.
#include <atomic>
#include <chrono>
#include <thread>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

class LockWait : public DbaTest, public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec(std::string("PRAGMA journal_mode = ") + GetParam());
        Exec("CREATE TABLE t(x INTEGER PRIMARY KEY, v TEXT)");
        Exec("INSERT INTO t(v) VALUES ('a'), ('b')");
        m_other = CreateSession(*m_dataSource);
        m_otherCommand = CreateCommand(*m_other);
    }
    void TearDown() override {
        m_otherCommand.reset();
        m_other.reset();
        DbaTest::TearDown();
    }

    // The other session holds the write lock, with a row of its own written.
    void OtherStartsWriting() {
        ASSERT_TRUE(m_other->StartTransaction()) << Report(*m_other);
        ASSERT_TRUE(m_otherCommand->Execute("INSERT INTO t(v) VALUES ('other')", 0))
            << Report(*m_otherCommand);
    }

    // The fixture's session in the middle of reading t.
    Ref<CTarnDBARowset> StartReading(int mode) {
        Ref<CTarnDBARowset> rowset = Open("t", mode);
        EXPECT_TRUE(rowset && rowset->MoveNext() && !rowset->IsEOF());
        return rowset;
    }

    static void ExpectReadBlocksWrite(const CTarnBaseClass& object) {
        EXPECT_STREQ(object.GetTarnErrorMessage(), message::kReadBlocksWrite) << Report(object);
        EXPECT_STREQ(object.GetTarnErrorCode(), "SQLITE_BUSY");
    }

    Ref<CTarnDBASession> m_other;
    Ref<CTarnDBACommand> m_otherCommand;
};

TEST_P(LockWait, SQLiteOnlyWriteWhileReadingSaysToCloseTheRowsetOrUseATransaction) {
    EXPECT_EQ(std::string(message::kReadBlocksWrite),
              Cp932("この接続は読み取り中のため、書き込みのロックを取得できません。"
                    "読み取り中の行セットを閉じてから書き込むか、読み取りと書き込みを"
                    "StartTransactionとCommitで囲んでください。"));
    OtherStartsWriting();
    Ref<CTarnDBARowset> rowset = StartReading(TARNDBA_UPDATABLE);
    // Both ways of writing: a statement, and an edit of the row being read.
    EXPECT_FALSE(m_command->Execute("INSERT INTO t(v) VALUES ('mine')", 0));
    ExpectReadBlocksWrite(*m_command);
    ASSERT_TRUE(rowset->SetColumn(2, "changed", 0)) << Report(*rowset);
    EXPECT_FALSE(rowset->Update());
    ExpectReadBlocksWrite(*rowset);
    rowset.reset();
    ASSERT_TRUE(m_other->Commit()) << Report(*m_other);

    // What the report advises: the read and the write in one transaction.
    OtherStartsWriting();
    std::thread committer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(m_other->Commit()) << Report(*m_other);
    });
    EXPECT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    rowset = StartReading(TARNDBA_UPDATABLE);
    EXPECT_TRUE(m_command->Execute("INSERT INTO t(v) VALUES ('mine')", 0)) << Report(*m_command);
    EXPECT_TRUE(rowset->SetColumn(2, "changed", 0) && rowset->Update()) << Report(*rowset);
    rowset.reset();
    EXPECT_TRUE(m_session->Commit()) << Report(*m_session);
    committer.join();
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "x")), "changed,b,other,other,mine");
}

// A read in WAL mode keeps the snapshot it began with, which a write of
// another session leaves behind once committed.
class LockWaitInWal : public LockWait {};

TEST_P(LockWaitInWal, SQLiteOnlyWriteAfterAnotherSessionCommittedDuringTheRead) {
    Ref<CTarnDBARowset> rowset = StartReading(TARNDBA_READONLY);
    ASSERT_TRUE(m_otherCommand->Execute("INSERT INTO t(v) VALUES ('other')", 0))
        << Report(*m_otherCommand);
    EXPECT_FALSE(m_command->Execute("INSERT INTO t(v) VALUES ('mine')", 0));
    ExpectReadBlocksWrite(*m_command);
}

// The other session runs transaction after transaction and lets go of the
// lock between them for a few milliseconds only: the waiter takes it in one
// of those gaps, within its wait. How soon it does is a matter of timing,
// measured in bench/LockHandoffBench.cpp.
TEST_P(LockWait, SQLiteOnlyWaiterGetsItsTurnBetweenBackToBackTransactions) {
    ASSERT_TRUE(m_other->StartTransaction()) << Report(*m_other);
    std::atomic<bool> waiterDone{false};
    int written = 0;
    std::thread waiter([&] {
        written = m_command->Execute("INSERT INTO t(v) VALUES ('waiter')", 0);
        waiterDone = true;
    });
    int transactions = 1;
    while (!waiterDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!m_other->Commit()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Waits in turn if the waiter took the lock, until its write is done.
        if (!m_other->StartTransaction()) break;
        transactions += 1;
    }
    waiter.join();
    EXPECT_TRUE(m_other->Commit()) << Report(*m_other) << " after " << transactions;
    EXPECT_EQ(written, 1) << Report(*m_command) << " after " << transactions << " transactions";
    EXPECT_EQ(QueryText("SELECT count(*) FROM t WHERE v = 'waiter'"), "1");
}

INSTANTIATE_TEST_SUITE_P(JournalModes, LockWait, testing::Values("DELETE", "WAL"));
INSTANTIATE_TEST_SUITE_P(JournalModes, LockWaitInWal, testing::Values("WAL"));

}  // namespace
}  // namespace dbatest
