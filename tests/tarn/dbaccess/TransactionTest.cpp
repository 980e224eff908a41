// Sessions as transaction scopes, each on its own connection.
#include <chrono>
#include <thread>

#include "DbaTestSupport.h"

namespace dbatest {
namespace {

class TransactionTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec("CREATE TABLE t(x INTEGER)");
        m_other = CreateSession(*m_dataSource);
    }
    void TearDown() override {
        m_other.reset();
        DbaTest::TearDown();
    }

    std::string CountIn(CTarnDBASession& session) {
        CTarnDBARowset* rowset = nullptr;
        EXPECT_TRUE(session.OpenRowset(&rowset, "SELECT count(*) FROM t", TARNDBA_READONLY, 0))
            << Report(session);
        Ref<CTarnDBARowset> rows(rowset);
        long count = -1;
        int isNull = 0;
        EXPECT_TRUE(rows && rows->MoveNext() && rows->GetColumn(1, count, isNull)) << Report(*rows);
        return std::to_string(count);
    }

    Ref<CTarnDBASession> m_other;
};

TEST_F(TransactionTest, RollbackUndoesWhatTheTransactionWrote) {
    ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    Exec("INSERT INTO t VALUES (1)");
    Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset->AddNew());
    ASSERT_TRUE(rowset->SetColumn(1, 2L, 0));
    ASSERT_TRUE(rowset->Update()) << Report(*rowset);
    EXPECT_EQ(CountIn(*m_session), "2");
    ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);
    EXPECT_EQ(CountIn(*m_session), "0");
}

TEST_F(TransactionTest, SecondSessionSeesOnlyWhatTheFirstCommitted) {
    ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    Exec("INSERT INTO t VALUES (1)");
    EXPECT_EQ(CountIn(*m_other), "0");
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(CountIn(*m_other), "1");
}

TEST_F(TransactionTest, WriterWaitsForAnotherSessionsLock) {
    ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    Exec("INSERT INTO t VALUES (1)");
    std::thread committer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(m_session->Commit()) << Report(*m_session);
    });
    Ref<CTarnDBACommand> command = CreateCommand(*m_other);
    ASSERT_TRUE(command);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(command->Execute("INSERT INTO t VALUES (2)", 0)) << Report(*command);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    committer.join();
    EXPECT_EQ(CountIn(*m_other), "2");
}

TEST_F(TransactionTest, TransactionCallsOutOfOrderFailWithTheDatabasesReport) {
    EXPECT_FALSE(m_session->Commit());
    EXPECT_STREQ(m_session->GetTarnErrorCode(), "SQLITE_ERROR");
    EXPECT_STREQ(m_session->GetTarnErrorMessage(), "cannot commit - no transaction is active");
    ASSERT_TRUE(m_session->StartTransaction());
    EXPECT_FALSE(m_session->StartTransaction());
    ASSERT_TRUE(m_session->Rollback());
}

TEST_F(TransactionTest, MemoryDatabaseSessionsAreSeparateTransactionScopes) {
    Ref<CTarnDBADataSource> memory = OpenDataSource(":memory:");
    Ref<CTarnDBASession> first = CreateSession(*memory);
    Ref<CTarnDBASession> second = CreateSession(*memory);
    Ref<CTarnDBACommand> command = CreateCommand(*first);
    ASSERT_TRUE(command);
    ASSERT_TRUE(command->Execute("CREATE TABLE t(x INTEGER)", 0)) << Report(*command);
    ASSERT_TRUE(first->StartTransaction());
    ASSERT_TRUE(command->Execute("INSERT INTO t VALUES (1)", 0));
    ASSERT_TRUE(first->Commit());
    EXPECT_EQ(CountIn(*second), "1");
}

}  // namespace
}  // namespace dbatest
