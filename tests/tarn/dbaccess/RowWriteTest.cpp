// Row after row written through one rowset, which keeps its statements from
// row to row: inside and outside a transaction, across failures, rollbacks
// and changes of the schema, a failed write leaves nothing and a written row
// reads as stored.
#include <cmath>
#include <functional>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

std::string ReadString(CTarnDBARowset& rowset, unsigned long col) {
    CString value;
    int isNull = 0;
    EXPECT_TRUE(rowset.GetColumn(col, value, isNull)) << Report(rowset);
    return isNull ? "NULL" : std::string(value.GetString(), value.GetLength());
}

// Every typed read of a column that the value allows, as text.
std::string Readings(CTarnDBARowset& rowset, unsigned long col) {
    std::string readings;
    CString text;
    long integer = 0;
    double real = 0;
    CArray<unsigned char, const unsigned char&> bytes;
    int isNull = 0;
    if (rowset.GetColumn(col, text, isNull)) {
        readings += "text " + (isNull ? std::string("NULL") : std::string(text.GetString()));
    }
    if (rowset.GetColumn(col, integer, isNull)) readings += " long " + std::to_string(integer);
    if (rowset.GetColumn(col, real, isNull)) {
        readings += " double " + std::to_string(real) + (std::signbit(real) ? " negative" : "");
    }
    if (rowset.GetColumnAsBytes(col, bytes, isNull)) {
        readings += " bytes " + std::to_string(bytes.GetSize());
        for (INT_PTR i = 0; i < bytes.GetSize(); ++i) readings += " " + std::to_string(bytes[i]);
    }
    return readings;
}

class RowWriteTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec(std::string("CREATE TABLE t(id ") + GeneratedKeyType() + ", v INTEGER UNIQUE)");
        m_rowset = Open("t", TARNDBA_UPDATABLE);
    }
    void TearDown() override {
        m_rowset.reset();
        DbaTest::TearDown();
    }

    // A new row of `v` through the fixture's rowset; false when Update fails.
    bool AddRow(long v) {
        EXPECT_TRUE(m_rowset->AddNew() && m_rowset->SetColumn(2, v, 0)) << Report(*m_rowset);
        return m_rowset->Update() != 0;
    }

    Ref<CTarnDBARowset> m_rowset;
};

TEST_F(RowWriteTest, AFailedWriteInsideATransactionLeavesNothingAndTheNextOnesGoOn) {
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(AddRow(1));
        EXPECT_STREQ(m_rowset->GetTarnErrorCode(), ForBackend("SQLITE_CONSTRAINT", "23505"));
    }
    ASSERT_TRUE(AddRow(2)) << Report(*m_rowset);
    // The same for an edit of the current row.
    ASSERT_TRUE(m_rowset->SetColumn(2, 1L, 0));
    EXPECT_FALSE(m_rowset->Update());
    ASSERT_TRUE(m_rowset->SetColumn(2, 3L, 0));
    ASSERT_TRUE(m_rowset->Update()) << Report(*m_rowset);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "v")), "1,3");
}

TEST_F(RowWriteTest, WritesAfterARollbackGoOn) {
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    ASSERT_TRUE(m_session->Rollback());
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AddRow(2)) << Report(*m_rowset);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "v")), "1,2");
}

// The rowset holds its connection, with the statements that it keeps.
TEST_F(RowWriteTest, TheRowsetWritesOnAfterItsSessionAndDataSourceAreGone) {
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    m_command.reset();
    m_session.reset();
    ASSERT_TRUE(m_dataSource->Close());
    m_dataSource.reset();
    ASSERT_TRUE(AddRow(2)) << Report(*m_rowset);
    m_rowset.reset();
    EXPECT_EQ(m_database.QueryText("SELECT count(*) FROM t"), "2");
}

// Inside a transaction of the caller's a write is prepared once for its
// columns, with the savepoints around it; none outlives the transaction,
// however it ends, so that a pooler may hand the next transaction another
// server connection. Outside one, nothing is prepared.
TEST_F(RowWriteTest, PostgreSQLOnlyWritesArePreparedOnlyForTheTransactionTheyRunIn) {
    const auto prepared = [this] {
        return QueryText("SELECT count(*) FROM pg_prepared_statements");
    };
    Exec("CREATE TABLE d(x INTEGER UNIQUE DEFERRABLE INITIALLY DEFERRED)");
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    EXPECT_EQ(prepared(), "0");
    struct Ending {
        const char* name;
        std::function<bool()> end;
    };
    const Ending endings[] = {
        {"Commit", [this] { return m_session->Commit() != 0; }},
        {"Rollback", [this] { return m_session->Rollback() != 0; }},
        {"the caller's COMMIT", [this] { return m_command->Execute("COMMIT", 0) != 0; }},
        {"the caller's DEALLOCATE ALL, then Commit",
         [this] { return m_command->Execute("DEALLOCATE ALL", 0) && m_session->Commit(); }},
        {"a failed Commit",
         [this] {
             Exec("INSERT INTO d VALUES (1), (1)");
             return !m_session->Commit() && m_session->Rollback();
         }},
        {"a transaction lost",
         [this] {
             return !m_command->Execute("RELEASE no_such_savepoint", 0) && m_session->Rollback();
         }},
    };
    long v = 1;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
        for (int row = 0; row < 3; ++row) ASSERT_TRUE(AddRow(++v)) << Report(*m_rowset);
        EXPECT_EQ(prepared(), "3");  // the INSERT, its SAVEPOINT and its RELEASE
        EXPECT_TRUE(ending.end()) << Report(*m_session) << Report(*m_command);
        EXPECT_EQ(prepared(), "0");
    }
}

// A change of the table in the transaction changes what a prepared write
// gives back ("cached plan must not change result type"): the write is
// prepared anew and runs.
TEST_F(RowWriteTest, PostgreSQLOnlyAWriteAfterTheTableChangedInTheTransactionRuns) {
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    m_rowset.reset();
    Exec("ALTER TABLE t ALTER COLUMN v TYPE bigint");
    m_rowset = Open("t", TARNDBA_UPDATABLE);
    ASSERT_TRUE(AddRow(2)) << Report(*m_rowset);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "v")), "1,2");
}

// A trigger that writes and then drops the row makes a failed write that
// must be undone as a whole, whenever the trigger came.
TEST_F(RowWriteTest, SQLiteOnlyATriggerMadeDuringTheTransactionOrBeforeItIsUndoneWithTheWrite) {
    const auto expectDropped = [this](long v) {
        EXPECT_FALSE(AddRow(v));
        EXPECT_STREQ(m_rowset->GetTarnErrorMessage(), message::kRowNotFound);
        EXPECT_EQ(QueryText("SELECT count(*) FROM log"), "0");
    };
    Exec("CREATE TABLE log(v)");
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    Exec(
        "CREATE TRIGGER t_log BEFORE INSERT ON t BEGIN INSERT INTO log VALUES (NEW.v); "
        "SELECT RAISE(IGNORE) WHERE NEW.v < 0; END");
    expectDropped(-1);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);

    Exec("DROP TRIGGER t_log");
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AddRow(2)) << Report(*m_rowset);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    // Another program's trigger, made between two transactions.
    m_database.Exec(
        "CREATE TRIGGER t_log BEFORE INSERT ON t BEGIN INSERT INTO log VALUES (NEW.v); "
        "SELECT RAISE(IGNORE) WHERE NEW.v < 0; END");
    ASSERT_TRUE(m_session->StartTransaction());
    expectDropped(-2);
    ASSERT_TRUE(AddRow(3)) << Report(*m_rowset);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText(JoinedQuery("v", "t", "v")), "1,2,3");
    EXPECT_EQ(QueryText("SELECT group_concat(v) FROM log"), "3");
}

TEST_F(RowWriteTest, SQLiteOnlyWritesFollowChangesOfTheSchemaAndReportAsEver) {
    ASSERT_TRUE(AddRow(1)) << Report(*m_rowset);
    m_database.Exec("ALTER TABLE t ADD COLUMN w TEXT DEFAULT 'w'");
    m_database.Exec("CREATE INDEX t_w ON t(w)");
    ASSERT_TRUE(AddRow(2)) << Report(*m_rowset);
    EXPECT_EQ(ReadString(*m_rowset, 2), "2");
    EXPECT_EQ(QueryText(JoinedQuery("v || w", "t", "v")), "1w,2w");

    // The connection that drops the table knows it when the write is
    // prepared; a connection that another program's drop surprises learns it
    // when SQLite prepares the write again.
    const auto expectNoTable = [this](const char* reportedBy) {
        EXPECT_FALSE(AddRow(3));
        EXPECT_STREQ(m_rowset->GetTarnErrorMessage(), "no such table: main.t");
        EXPECT_STREQ(m_rowset->GetTarnErrorCode(), "SQLITE_ERROR");
        EXPECT_STREQ(m_rowset->GetTarnErrorFile(), reportedBy);
    };
    Exec("DROP TABLE t");
    expectNoTable("SqliteConnection");
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER UNIQUE)");
    ASSERT_TRUE(AddRow(4)) << Report(*m_rowset);
    m_database.Exec("DROP TABLE t");
    expectNoTable("SqliteRowWriter");
}

// Each value is written inside a transaction, as the only column set besides
// the key, and must read back as a rowset that reads the row anew reads it.
TEST_F(RowWriteTest, SQLiteOnlyAWrittenRowReadsAsStoredWhateverTheColumnMadeOfTheValue) {
    using Set = std::function<int(CTarnDBARowset&)>;
    struct Case {
        const char* type;
        Set set;
    };
    const Set minusZero = [](CTarnDBARowset& r) { return r.SetColumn(2, -0.0, 0); };
    const Set three = [](CTarnDBARowset& r) { return r.SetColumn(2, 3.0, 0); };
    const Set half = [](CTarnDBARowset& r) { return r.SetColumn(2, 2.5, 0); };
    const Set twelve = [](CTarnDBARowset& r) { return r.SetColumn(2, 12L, 0); };
    const Set numberText = [](CTarnDBARowset& r) { return r.SetColumn(2, "12", 0); };
    const Set text = [](CTarnDBARowset& r) { return r.SetColumn(2, "abc", 0); };
    const Set null = [](CTarnDBARowset& r) { return r.SetColumn(2, 0L, 1); };
    const Set bytes = [](CTarnDBARowset& r) {
        const unsigned char data[] = {1, 0, 2};
        return r.SetColumnAsBytes(2, data, sizeof data, 0);
    };
    const Case cases[] = {
        {"REAL", minusZero},
        {"REAL", three},
        {"REAL", twelve},
        {"INTEGER", three},
        {"INTEGER", half},
        {"INTEGER", twelve},
        {"INTEGER", numberText},
        {"INTEGER", text},
        {"NUMERIC", minusZero},
        {"TEXT", half},
        {"TEXT", twelve},
        {"TEXT", text},
        {"TEXT", null},
        {"", minusZero},
        {"", twelve},
        {"", text},
        {"BLOB", bytes},
        {"BLOB", numberText},
        {"VARBINARY", text},
    };
    ASSERT_TRUE(m_session->StartTransaction());
    int table = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " column, case " + std::to_string(table));
        const std::string name = "c" + std::to_string(++table);
        Exec("CREATE TABLE " + name + "(id INTEGER PRIMARY KEY, v " + c.type + ")");
        Ref<CTarnDBARowset> written = Open(name, TARNDBA_UPDATABLE);
        ASSERT_TRUE(written->AddNew() && c.set(*written)) << Report(*written);
        ASSERT_TRUE(written->Update()) << Report(*written);
        Ref<CTarnDBARowset> read = Open(name);
        ASSERT_TRUE(read->MoveNext());
        EXPECT_EQ(Readings(*written, 1), Readings(*read, 1));
        EXPECT_EQ(Readings(*written, 2), Readings(*read, 2));
    }
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
}

}  // namespace
}  // namespace dbatest
