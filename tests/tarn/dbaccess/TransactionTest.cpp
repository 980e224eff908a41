// Sessions as transaction scopes, each on its own connection.
#include <atomic>
#include <chrono>
#include <thread>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

class TransactionTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec("CREATE TABLE t(x INTEGER PRIMARY KEY)");
        m_other = CreateSession(*m_dataSource);
    }
    void TearDown() override {
        m_other.reset();
        DbaTest::TearDown();
    }

    // Returns once the writer has begun its write: on PostgreSQL once the
    // server shows the writer's backend `pid` waiting for a lock; SQLite
    // shows no waiter, so there the writer gets a moment to reach its wait.
    void WaitUntilWriting(const std::atomic<bool>& writing, const std::string& pid) {
        while (!writing) std::this_thread::yield();
        if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return;
        }
        const std::string waiting =
            "SELECT count(*) FROM pg_locks WHERE NOT granted AND pid = " + pid;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_database.QueryText(waiting) == "0") {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never waited";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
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

    // Two committed rows, a transaction that adds a third, and an updatable
    // rowset on the first row: the things that a lost transaction stops.
    Ref<CTarnDBARowset> StartTransactionWithRowsetOnRow() {
        Exec("INSERT INTO t VALUES (1), (2)");
        EXPECT_TRUE(m_session->StartTransaction()) << Report(*m_session);
        Exec("INSERT INTO t VALUES (3)");
        Ref<CTarnDBARowset> rowset = Open("t", TARNDBA_UPDATABLE);
        EXPECT_TRUE(rowset && rowset->MoveNext()) << Report(*rowset);
        return rowset;
    }

    // SQLite has rolled back the transaction on the error `code`: every
    // statement of the session is refused until its Rollback, which succeeds,
    // and the session then works as before.
    void ExpectRefusedUntilRollback(CTarnDBARowset& rowset, const char* code) {
        const auto expectRefused = [code](const CTarnBaseClass& object) {
            EXPECT_STREQ(object.GetTarnErrorMessage(), message::kTransactionRolledBack)
                << Report(object);
            EXPECT_STREQ(object.GetTarnErrorCode(), code);
        };
        EXPECT_FALSE(m_command->Execute("INSERT INTO t VALUES (9)", 0));
        expectRefused(*m_command);
        CTarnDBARowset* opened = nullptr;
        EXPECT_FALSE(m_session->OpenRowset(&opened, "t", TARNDBA_READONLY, 0));
        expectRefused(*m_session);
        EXPECT_FALSE(rowset.MoveNext());
        expectRefused(rowset);
        EXPECT_FALSE(rowset.Delete());
        expectRefused(rowset);
        EXPECT_TRUE(rowset.SetColumn(1, 9L, 0)) << Report(rowset);
        EXPECT_FALSE(rowset.Update());
        expectRefused(rowset);
        EXPECT_FALSE(m_session->Commit());
        expectRefused(*m_session);
        EXPECT_FALSE(m_session->StartTransaction());
        expectRefused(*m_session);
        EXPECT_EQ(CountIn(*m_other), "2");  // nothing refused ran in autocommit

        ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);
        EXPECT_EQ(CountIn(*m_session), "2");  // the transaction's row is gone
        ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
        Exec("INSERT INTO t VALUES (4)");
        ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        EXPECT_EQ(CountIn(*m_other), "3");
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

// Both write the same row, which each backend locks: the second writer waits
// for the first one's commit, then writes on top of what it committed.
TEST_F(TransactionTest, WriterWaitsForAnotherSessionsLock) {
    Exec("INSERT INTO t VALUES (1)");
    ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    Exec("UPDATE t SET x = 2");
    const std::string writerPid = testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL
                                      ? dbatest::QueryText(*m_other, "SELECT pg_backend_pid()")
                                      : "";
    std::atomic<bool> writing{false};
    std::atomic<bool> committing{false};
    std::thread committer([&] {
        WaitUntilWriting(writing, writerPid);
        committing = true;
        EXPECT_TRUE(m_session->Commit()) << Report(*m_session);
    });
    Ref<CTarnDBACommand> command = CreateCommand(*m_other);
    ASSERT_TRUE(command);
    writing = true;
    EXPECT_TRUE(command->Execute("UPDATE t SET x = x + 1", 0)) << Report(*command);
    EXPECT_TRUE(committing) << "the write went through while the other session held the row";
    committer.join();
    EXPECT_EQ(QueryText("SELECT x FROM t"), "3");
}

TEST_F(TransactionTest, TransactionCallsOutOfOrderFailWithTheDatabasesReport) {
    EXPECT_FALSE(m_session->Commit());
    EXPECT_STREQ(m_session->GetTarnErrorCode(), ForBackend("SQLITE_ERROR", "25P01"));
    EXPECT_STREQ(m_session->GetTarnErrorMessage(),
                 ForBackend("cannot commit - no transaction is active",
                            "there is no transaction in progress"));
    EXPECT_FALSE(m_session->Rollback());
    EXPECT_STREQ(m_session->GetTarnErrorCode(), ForBackend("SQLITE_ERROR", "25P01"));
    ASSERT_TRUE(m_session->StartTransaction());
    EXPECT_FALSE(m_session->StartTransaction());
    EXPECT_STREQ(m_session->GetTarnErrorCode(), ForBackend("SQLITE_ERROR", "25001"));
    // The failed call ended nothing: the transaction is still there to end.
    ASSERT_TRUE(m_session->Rollback());
}

// A deferred constraint fails the Commit: SQLite keeps the transaction and
// PostgreSQL ends it, and on both the caller's Rollback succeeds and leaves
// nothing of it.
TEST_F(TransactionTest, RollbackAfterAFailedCommitSucceeds) {
    if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
        Exec("PRAGMA foreign_keys = ON");
    }
    Exec("CREATE TABLE p(id INTEGER PRIMARY KEY)");
    Exec(
        "CREATE TABLE c(id INTEGER PRIMARY KEY, p INTEGER REFERENCES p(id) DEFERRABLE "
        "INITIALLY DEFERRED)");
    ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    Exec("INSERT INTO c VALUES (1, 5)");
    EXPECT_FALSE(m_session->Commit());
    EXPECT_STREQ(m_session->GetTarnErrorCode(), ForBackend("SQLITE_CONSTRAINT", "23503"));
    ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);
    EXPECT_EQ(QueryText("SELECT count(*) FROM c"), "0");
    ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    Exec("INSERT INTO p VALUES (5)");
    Exec("INSERT INTO c VALUES (1, 5)");
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText("SELECT count(*) FROM c"), "1");
}

// PostgreSQL cancels the statement alone and the transaction goes on (the
// backend's own cases check that).
TEST_F(TransactionTest, SQLiteOnlyTimedOutWriteEndsTheTransactionUntilRollback) {
    Ref<CTarnDBARowset> rowset = StartTransactionWithRowsetOnRow();
    // SQLite rolls back the whole transaction when it interrupts a write.
    EXPECT_FALSE(m_command->Execute(
        "INSERT INTO t SELECT count(*) FROM "
        "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n)",
        1));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kTimedOut);
    ExpectRefusedUntilRollback(*rowset, "SQLITE_INTERRUPT");
}

// ON CONFLICT ROLLBACK is SQLite's.
TEST_F(TransactionTest, SQLiteOnlyOnConflictRollbackEndsTheTransactionUntilRollback) {
    Exec("CREATE TABLE u(x UNIQUE ON CONFLICT ROLLBACK)");
    Exec("INSERT INTO u VALUES (1)");
    Ref<CTarnDBARowset> rowset = StartTransactionWithRowsetOnRow();
    EXPECT_FALSE(m_command->Execute("INSERT INTO u VALUES (1)", 0));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), "SQLITE_CONSTRAINT");
    ExpectRefusedUntilRollback(*rowset, "SQLITE_CONSTRAINT");
}

// A full database is made by SQLite's max_page_count.
TEST_F(TransactionTest, SQLiteOnlyFullDatabaseEndsTheTransactionOfARowsetsWriteUntilRollback) {
    Exec("CREATE TABLE big(data BLOB)");
    Exec("PRAGMA max_page_count = " + QueryText("SELECT page_count FROM pragma_page_count()"));
    Ref<CTarnDBARowset> rowset = StartTransactionWithRowsetOnRow();
    Ref<CTarnDBARowset> writer = Open("big", TARNDBA_UPDATABLE);
    const std::string bytes(100000, 'b');
    ASSERT_TRUE(writer->AddNew());
    ASSERT_TRUE(writer->SetColumnAsBytes(1, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size(), 0));
    EXPECT_FALSE(writer->Update());
    EXPECT_STREQ(writer->GetTarnErrorCode(), "SQLITE_FULL");
    ExpectRefusedUntilRollback(*rowset, "SQLITE_FULL");
}

TEST_F(TransactionTest, FailuresThatSqliteUndoesAloneKeepTheTransaction) {
    Exec("CREATE TABLE u(x INTEGER UNIQUE)");
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO u VALUES (1)");
    EXPECT_FALSE(m_command->Execute("INSERT INTO u VALUES (1)", 0));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), ForBackend("SQLITE_CONSTRAINT", "23505"));
    // An interrupted read ends no transaction.
    EXPECT_FALSE(m_command->Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
        1));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), ForBackend("SQLITE_INTERRUPT", "57014"));
    Exec("INSERT INTO u VALUES (2)");
    EXPECT_EQ(QueryText("SELECT count(*) FROM u"), "2");
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
}

// Lost by ON CONFLICT ROLLBACK, which is SQLite's; the backend's own cases
// follow the caller's BEGIN and COMMIT on PostgreSQL.
TEST_F(TransactionTest, SQLiteOnlyCallersOwnTransactionStatementsAreFollowed) {
    Exec("CREATE TABLE u(x UNIQUE ON CONFLICT ROLLBACK)");
    // A transaction of the caller's own BEGIN is one to lose like any other.
    Exec("BEGIN");
    Exec("INSERT INTO u VALUES (1)");
    EXPECT_FALSE(m_command->Execute("INSERT INTO u VALUES (1)", 0));
    EXPECT_FALSE(m_command->Execute("INSERT INTO u VALUES (2)", 0));
    EXPECT_STREQ(m_command->GetTarnErrorMessage(), message::kTransactionRolledBack);
    ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);

    // After the caller's own COMMIT a rolled-back statement ends no transaction.
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO u VALUES (1)");
    Exec("COMMIT");
    EXPECT_FALSE(m_command->Execute("INSERT INTO u VALUES (1)", 0));
    EXPECT_STREQ(m_command->GetTarnErrorCode(), "SQLITE_CONSTRAINT");
    Exec("INSERT INTO u VALUES (2)");
    EXPECT_FALSE(m_session->Commit());
    EXPECT_STREQ(m_session->GetTarnErrorMessage(), "cannot commit - no transaction is active");
    EXPECT_EQ(QueryText("SELECT group_concat(x) FROM u"), "1,2");
}

TEST_F(TransactionTest, SQLiteOnlyMemoryDatabaseSessionsAreSeparateTransactionScopes) {
    Ref<CTarnDBADataSource> memory = OpenDataSource("SQLite", ":memory:");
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
