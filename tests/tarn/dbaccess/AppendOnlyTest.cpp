// Rowsets opened TARNDBA_APPENDONLY: rows arrive exactly as set, whether the
// backend writes them at Update or queues them for one COPY; the session's
// other statements see them between appends; a row the database refuses
// fails its transaction as a whole, naming the row.
#include <cstdio>
#include <vector>

#include "DbaTestSupport.h"
#include "tarn/dbaccess/Messages.h"
#include "tests/support/TestBackend.h"

namespace dbatest {
namespace {

namespace message = tarn::dbaccess::message;

bool OnPostgreSQL() { return std::string(ForBackend("", "pg")) == "pg"; }

class AppendOnlyTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec(std::string("CREATE TABLE a (id BIGINT PRIMARY KEY, t VARCHAR(40), r ") +
             ForBackend("REAL", "double precision") + ", d NUMERIC(10,2), b " +
             ForBackend("BLOB", "bytea") + ", x TEXT)");
    }

    // A row of `id` with `id` also in t, through `rowset`; false when a call fails.
    static bool AppendId(CTarnDBARowset& rowset, long id) {
        return rowset.AddNew() && rowset.SetColumn(1, id, 0) &&
               rowset.SetColumn(2, std::to_string(id).c_str(), 0) && rowset.Update();
    }

    std::string Count() { return QueryText("SELECT count(*) FROM a"); }
};

TEST_F(AppendOnlyTest, RowsArriveExactlyAsSetAndTheSessionSeesThemBetweenAppends) {
    struct Row {
        __int64 id;
        std::string text;
        bool textNull;
        double real;
        const char* decimal;
        std::vector<unsigned char> bytes;
    };
    // What COPY's text form escapes or marks, and what it must leave alone.
    const std::vector<Row> rows = {
        {1, "back\\slash\ttab\nline\rreturn", false, 0.1, "12.34", {0, '\\', '\t', '\n', 0xFF}},
        {9007199254740993LL, Cp932("漢字カナ"), false, -1e-300, "-0.01", {}},
        {3, "\\N", false, 1.0 / 3, "99999999.99", {'\\', 'N'}},
        {4, "\\.", false, 0, "0.25", {'\\', '.', '\r'}},
        {5, "", true, 2, "1.05", {'x'}},
    };
    ASSERT_TRUE(m_session->StartTransaction());
    Ref<CTarnDBARowset> rowset = Open("SELECT * FROM a", TARNDBA_APPENDONLY);
    ASSERT_TRUE(rowset);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        ASSERT_TRUE(rowset->AddNew() && rowset->SetColumn(1, row.id, 0, 0) &&
                    rowset->SetColumn(2, row.text.c_str(), row.textNull ? 1 : 0) &&
                    rowset->SetColumn(3, row.real, 0) && rowset->SetColumn(4, row.decimal, 0) &&
                    rowset->SetColumnAsBytes(5, row.bytes.data(),
                                             static_cast<unsigned int>(row.bytes.size()), 0) &&
                    rowset->Update())
            << Report(*rowset);
        // Another statement of the session between appends sees every row so far.
        if (i == 1) {
            EXPECT_EQ(Count(), "2");
        }
    }
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    rowset.reset();

    Ref<CTarnDBARowset> read = Open("SELECT id, t, r, d, b FROM a ORDER BY id");
    for (const std::size_t i : {0, 2, 3, 4, 1}) {
        const Row& row = rows[i];
        ASSERT_TRUE(read->MoveNext() && !read->IsEOF()) << Report(*read);
        __int64 id = 0;
        unsigned char scale = 0;
        CString text;
        double real = 0;
        CString decimal;
        CArray<unsigned char, const unsigned char&> bytes;
        int isNull = 0;
        ASSERT_TRUE(read->GetColumn(1, id, scale, isNull)) << Report(*read);
        EXPECT_EQ(id, row.id);
        ASSERT_TRUE(read->GetColumn(2, text, isNull));
        EXPECT_EQ(isNull != 0, row.textNull) << row.id;
        if (!row.textNull) {
            EXPECT_EQ(std::string(text.GetString(), text.GetLength()), row.text);
        }
        ASSERT_TRUE(read->GetColumn(3, real, isNull));
        EXPECT_EQ(real, row.real) << row.id;
        ASSERT_TRUE(read->GetColumn(4, decimal, isNull));
        EXPECT_EQ(std::stod(decimal.GetString()), std::stod(row.decimal)) << row.id;
        ASSERT_TRUE(read->GetColumnAsBytes(5, bytes, isNull));
        EXPECT_EQ(std::vector<unsigned char>(bytes.GetData(), bytes.GetData() + bytes.GetSize()),
                  row.bytes)
            << row.id;
    }
    EXPECT_TRUE(read->MoveNext() && read->IsEOF());
}

TEST_F(AppendOnlyTest, ValuesTheColumnWouldChangeAreRefusedAtSetColumn) {
    ASSERT_TRUE(m_session->StartTransaction());
    Ref<CTarnDBARowset> rowset = Open("a", TARNDBA_APPENDONLY);
    ASSERT_TRUE(rowset && rowset->AddNew());
    for (const char* changed : {"012", " 12", "1e3"}) {
        EXPECT_FALSE(rowset->SetColumn(1, changed, 0)) << changed;
        EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotConvertible);
    }
    // A rowset that reads no rows deletes none.
    EXPECT_FALSE(rowset->MoveNext());
    EXPECT_STREQ(rowset->GetTarnErrorMessage(), message::kNotSupported);
    EXPECT_FALSE(rowset->Delete());
    ASSERT_TRUE(m_session->Rollback());
}

// On SQLite the refused row's Update fails; on PostgreSQL the send of the
// queue that holds it (at an Update once the queue is full, else at Commit),
// naming the row, and the whole transaction is gone with it.
TEST_F(AppendOnlyTest, ARefusedRowFailsItsTransactionAndKeepsNothingOfIt) {
    const struct {
        long rows;
        std::size_t textBytes;  // of each row's x: large ones fill the queue
    } cases[] = {{10, 1}, {30, 300000}};
    for (const auto& c : cases) {
        Exec("DELETE FROM a");
        Exec("INSERT INTO a (id) VALUES (25)");
        ASSERT_TRUE(m_session->StartTransaction());
        Ref<CTarnDBARowset> rowset = Open("a", TARNDBA_APPENDONLY);
        ASSERT_TRUE(rowset);
        const std::string text(c.textBytes, 'x');
        const CTarnBaseClass* failed = nullptr;
        for (long id = 25 - c.rows / 2; id < 25 + c.rows / 2 && !failed; ++id) {
            if (!AppendId(*rowset, id) || !rowset->AddNew() || !rowset->SetColumn(1, id + 100, 0) ||
                !rowset->SetColumn(6, text.c_str(), 0) || !rowset->Update()) {
                failed = rowset.get();
            }
        }
        if (!failed && !m_session->Commit()) failed = m_session.get();
        ASSERT_TRUE(failed) << c.rows;
        EXPECT_STREQ(failed->GetTarnErrorCode(), ForBackend("SQLITE_CONSTRAINT", "23505"));
        if (OnPostgreSQL()) {
            // Two rows an id: the one of id 25 is the rowset's row c.rows + 1.
            char named[sizeof message::kQueuedRowRefused + 24];
            std::snprintf(named, sizeof named, message::kQueuedRowRefused,
                          static_cast<unsigned long long>(c.rows + 1));
            EXPECT_EQ(std::string(failed->GetTarnErrorMessage()).rfind(named, 0), 0u)
                << Report(*failed);
            // Statements wait for Rollback: none would belong to the transaction.
            EXPECT_FALSE(m_command->Execute("INSERT INTO a (id) VALUES (1)", 0));
        }
        EXPECT_TRUE(m_session->Rollback()) << Report(*m_session);
        EXPECT_EQ(Count(), "1");
        // The session goes on: the next transaction's rows are kept.
        ASSERT_TRUE(m_session->StartTransaction());
        ASSERT_TRUE(AppendId(*rowset, 1)) << Report(*rowset);
        ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        EXPECT_EQ(QueryText(JoinedQuery("id", "a", "id")), "1,25");
    }
}

TEST_F(AppendOnlyTest, RowsGoInOrderWithTheSessionsOtherWrites) {
    ASSERT_TRUE(m_session->StartTransaction());
    Ref<CTarnDBARowset> rowset = Open("a", TARNDBA_APPENDONLY);
    Ref<CTarnDBARowset> other = Open("a", TARNDBA_APPENDONLY);
    ASSERT_TRUE(rowset && other);
    ASSERT_TRUE(AppendId(*rowset, 1) && AppendId(*rowset, 2)) << Report(*rowset);
    // A statement that needs the rows, and a write of another rowset.
    Exec("UPDATE a SET t = 'changed' WHERE id = 2");
    ASSERT_TRUE(AppendId(*other, 3)) << Report(*other);
    ASSERT_TRUE(AppendId(*rowset, 4)) << Report(*rowset);
    Ref<CTarnDBARowset> updatable = Open("SELECT id, t FROM a WHERE id = 3", TARNDBA_UPDATABLE);
    ASSERT_TRUE(updatable && updatable->MoveNext() && !updatable->IsEOF()) << Report(*updatable);
    ASSERT_TRUE(updatable->SetColumn(2, "edited", 0) && updatable->Update()) << Report(*updatable);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText(JoinedQuery("id || t", "a", "id")), "11,2changed,3edited,44");
}

// Rows held back for the server go with their transaction's Rollback.
TEST_F(AppendOnlyTest, RollbackDropsTheRowsNotYetSent) {
    Ref<CTarnDBARowset> rowset = Open("a", TARNDBA_APPENDONLY);
    ASSERT_TRUE(rowset);
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AppendId(*rowset, 1) && AppendId(*rowset, 2)) << Report(*rowset);
    ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);
    ASSERT_TRUE(m_session->StartTransaction());
    ASSERT_TRUE(AppendId(*rowset, 3)) << Report(*rowset);
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText(JoinedQuery("id", "a", "id")), "3");
}

// Outside a transaction each row is written, and committed, at its Update.
TEST_F(AppendOnlyTest, OutsideATransactionEachRowIsWrittenAtUpdate) {
    Ref<CTarnDBARowset> rowset = Open("a", TARNDBA_APPENDONLY);
    ASSERT_TRUE(rowset);
    ASSERT_TRUE(AppendId(*rowset, 1)) << Report(*rowset);
    EXPECT_EQ(m_database.QueryText("SELECT count(*) FROM a"), "1");
    // The row written is no row to change.
    EXPECT_FALSE(rowset->SetColumn(2, "changed", 0) && rowset->Update());
    EXPECT_EQ(m_database.QueryText("SELECT t FROM a"), "1");
    EXPECT_FALSE(AppendId(*rowset, 1));
    EXPECT_STREQ(rowset->GetTarnErrorCode(), ForBackend("SQLITE_CONSTRAINT", "23505"));
    ASSERT_TRUE(AppendId(*rowset, 2)) << Report(*rowset);
    EXPECT_EQ(m_database.QueryText("SELECT count(*) FROM a"), "2");
}

}  // namespace
}  // namespace dbatest
