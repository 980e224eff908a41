// PostgreSQL rowsets and BLOB streams keep no server-side state beyond the
// transaction that holds it: cursors without hold, in the caller's
// transaction or in a read transaction of the library's own, which ends with
// the read or before the caller's next write. A rowset reads on from the
// client after that; the server copies nothing.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "DbaTestSupport.h"
#include "tests/support/PostgreSQLPooledDatabase.h"
#include "tests/support/TestBackend.h"

namespace dbatest {
namespace {

constexpr int kRows = 2500;  // more than one batch of the cursor

class PostgreSQLCursorTest : public DbaTest {
  protected:
    void SetUp() override {
        DbaTest::SetUp();
        Exec("CREATE TABLE t (id int PRIMARY KEY, v text)");
        Exec("INSERT INTO t SELECT g, 'v' || g FROM generate_series(1, " + std::to_string(kRows) +
             ") g");
        m_pid = QueryText("SELECT pg_backend_pid()");
    }

    // What the server shows of the session's connection, from outside it.
    std::string SessionState() {
        return m_database.QueryText("SELECT state FROM pg_stat_activity WHERE pid = " + m_pid);
    }

    // Waits until the server shows the session in `state`: the batch that a
    // read fetches ahead keeps it "active" until the server has sent it.
    testing::AssertionResult SessionComesTo(const std::string& state) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string seen;
        while (std::chrono::steady_clock::now() < deadline) {
            seen = SessionState();
            if (seen == state) return testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return testing::AssertionFailure() << "after 60 s the session is still " << seen;
    }

    // Reads the rest of `rowset`; the ids it gave, joined by commas.
    static std::string ReadIds(CTarnDBARowset& rowset, int& count) {
        std::string ids;
        long id = 0;
        int isNull = 0;
        while (rowset.MoveNext() && !rowset.IsEOF()) {
            EXPECT_TRUE(rowset.GetColumn(1, id, isNull)) << Report(rowset);
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
            ++count;
        }
        EXPECT_TRUE(rowset.IsEOF()) << Report(rowset);
        return ids;
    }

    std::string m_pid;
};

TEST_F(PostgreSQLCursorTest, AReadHoldsNoCursorBeyondItsTransaction) {
    Ref<CTarnDBARowset> rowset = Open("SELECT id FROM t ORDER BY id");
    ASSERT_TRUE(rowset && rowset->MoveNext());
    EXPECT_TRUE(SessionComesTo("idle in transaction"));
    // The rowset's and the query's own.
    EXPECT_EQ(QueryText("SELECT count(*) FROM pg_cursors WHERE name <> '' AND NOT is_holdable"),
              "2");
    int count = 1;
    ReadIds(*rowset, count);
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(SessionState(), "idle");
    EXPECT_EQ(QueryText("SELECT count(*) FROM pg_cursors WHERE name <> ''"),
              "1");  // the query's own

    // A result of one batch ends its transaction within the open.
    rowset = Open("SELECT id FROM t WHERE id <= 10");
    ASSERT_TRUE(rowset);
    EXPECT_EQ(SessionState(), "idle");
}

// The write commits at once, as it would without the read, and the read goes
// on with the rows of its snapshot; so does a write through the rowset itself.
TEST_F(PostgreSQLCursorTest, AWriteDuringAReadCommitsAtOnceAndTheReadGoesOn) {
    Ref<CTarnDBARowset> rowset = Open("SELECT id, v FROM t ORDER BY id", TARNDBA_UPDATABLE);
    ASSERT_TRUE(rowset);
    int count = 0;
    for (; count < 10 && rowset->MoveNext(); ++count) {
    }
    Exec("INSERT INTO t VALUES (" + std::to_string(kRows + 1) + ", 'new')");
    EXPECT_EQ(m_database.QueryText("SELECT count(*) FROM t"), std::to_string(kRows + 1));
    EXPECT_EQ(SessionState(), "idle");
    ASSERT_TRUE(rowset->MoveNext() && rowset->SetColumn(2, "changed", 0) && rowset->Update())
        << Report(*rowset);
    ++count;
    EXPECT_EQ(m_database.QueryText("SELECT v FROM t WHERE id = 11"), "changed");
    const std::string ids = ReadIds(*rowset, count);
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(ids.substr(0, 6), "12,13,");
    EXPECT_EQ(ids.substr(ids.size() - 4), std::to_string(kRows));
}

// Commit takes the rest of the rows to the client; a rollback takes the rows
// with it, as it does those of an SQLite statement.
TEST_F(PostgreSQLCursorTest, ARowsetOfATransactionReadsOnAfterCommitAndStopsAfterRollback) {
    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO t VALUES (0, 'mine')");
    Ref<CTarnDBARowset> rowset = Open("SELECT id FROM t ORDER BY id");
    ASSERT_TRUE(rowset && rowset->MoveNext());
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    int count = 1;
    ReadIds(*rowset, count);
    EXPECT_EQ(count, kRows + 1);

    ASSERT_TRUE(m_session->StartTransaction());
    Exec("INSERT INTO t VALUES (-1, 'never')");
    Ref<CTarnDBARowset> small = Open("SELECT id FROM t WHERE id < 5 ORDER BY id");
    Ref<CTarnDBARowset> large = Open("SELECT id FROM t ORDER BY id");
    ASSERT_TRUE(small && large && large->MoveNext());
    ASSERT_TRUE(m_session->Rollback()) << Report(*m_session);
    for (CTarnDBARowset* rows : {small.get(), large.get()}) {
        EXPECT_FALSE(rows->MoveNext());
        EXPECT_STREQ(rows->GetTarnErrorCode(), "34000") << Report(*rows);
    }
    EXPECT_EQ(SessionState(), "idle");
}

// A BLOB stream read on across a write gives the version it began with.
TEST_F(PostgreSQLCursorTest, ABlobStreamReadsItsVersionAcrossAWrite) {
    Exec("CREATE TABLE b (id int PRIMARY KEY, data bytea)");
    Exec("ALTER TABLE b ALTER COLUMN data SET STORAGE EXTERNAL");
    Exec("INSERT INTO b SELECT 1, decode(repeat('ab', 3 << 20), 'hex')");
    Ref<CTarnDBARowset> rowset = Open("SELECT id, data FROM b");
    ASSERT_TRUE(rowset && rowset->MoveNext());
    ISequentialStream* opened = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    ASSERT_TRUE(rowset->GetBLOBStream(2, &opened, isNull, length)) << Report(*rowset);
    ASSERT_EQ(length, 3ul << 20);
    std::string bytes(1 << 20, '\0');
    ULONG got = 0;
    ASSERT_EQ(opened->Read(bytes.data(), 1 << 20, &got), S_OK);
    Exec("UPDATE b SET data = 'other'");
    EXPECT_EQ(SessionState(), "idle");
    unsigned long total = 0;
    bool same = true;
    do {
        same = same && bytes.substr(0, got).find_first_not_of('\xAB') == std::string::npos;
        total += got;
    } while (got == bytes.size() && SUCCEEDED(opened->Read(bytes.data(), 1 << 20, &got)));
    opened->Release();
    EXPECT_EQ(total, 3ul << 20);
    EXPECT_TRUE(same);
}

// What the server wrote to temporary files for `observer`'s database so far.
// The session that wrote them hands its figures to the statistics before its
// next idle when told to; the statement that tells it returns after that.
long long TempBytes(CTarnDBASession& session, testsupport::DirectConnection& observer) {
    Ref<CTarnDBACommand> command = CreateCommand(session);
    EXPECT_TRUE(command->Execute("SELECT pg_stat_force_next_flush()", 0)) << Report(*command);
    observer.Exec("SELECT pg_stat_clear_snapshot()");
    return std::stoll(observer.QueryText(
        "SELECT temp_bytes FROM pg_stat_database WHERE datname = current_database()"));
}

// Reading a large rowset or BLOB leaves no copy of it on the server: at most
// a few MiB of temporary files, where a sort that spills shows many. In a
// database of its own, since the server counts them by database.
TEST_F(PostgreSQLCursorTest, ALargeReadLeavesNoServerTemporaryFiles) {
    constexpr long long kMostTempBytes = 4ll << 20;
    constexpr int kLargeRows = 100000;
    constexpr unsigned long kBlobBytes = 64ul << 20;
    testsupport::PostgreSQLPooledDatabase own(testsupport::PostgreSQLConninfo());
    Ref<CTarnDBADataSource> source = OpenDataSource("PostgreSQL", own.DataSource());
    Ref<CTarnDBASession> session = CreateSession(*source);
    own.Exec("CREATE TABLE large (id int PRIMARY KEY, v text)");
    own.Exec("INSERT INTO large SELECT g, repeat('v', 200) || g FROM generate_series(1, " +
             std::to_string(kLargeRows) + ") g");
    own.Exec("CREATE TABLE b (id int PRIMARY KEY, data bytea)");
    own.Exec("ALTER TABLE b ALTER COLUMN data SET STORAGE EXTERNAL");
    own.Exec("INSERT INTO b SELECT 1, decode(repeat('ab', " + std::to_string(kBlobBytes) +
             "), 'hex')");

    const long long start = TempBytes(*session, own);
    // Without parallel workers, whose figures would come in later.
    Ref<CTarnDBACommand> command = CreateCommand(*session);
    for (const char* sql : {"SET work_mem = '64kB'", "SET max_parallel_workers_per_gather = 0",
                            "SELECT count(*) FROM (SELECT v FROM large ORDER BY v DESC OFFSET 0) s",
                            "RESET max_parallel_workers_per_gather", "RESET work_mem"}) {
        ASSERT_TRUE(command->Execute(sql, 0)) << Report(*command);
    }
    const long long sorted = TempBytes(*session, own);
    EXPECT_GT(sorted - start, kMostTempBytes);

    CTarnDBARowset* opened = nullptr;
    ASSERT_TRUE(
        session->OpenRowset(&opened, "SELECT id, v FROM large ORDER BY id", TARNDBA_READONLY, 0))
        << Report(*session);
    Ref<CTarnDBARowset> rowset(opened);
    int count = 0;
    ReadIds(*rowset, count);
    EXPECT_EQ(count, kLargeRows);
    const long long rowsRead = TempBytes(*session, own);
    EXPECT_LE(rowsRead - sorted, kMostTempBytes);

    ASSERT_TRUE(session->OpenRowset(&opened, "SELECT id, data FROM b", TARNDBA_READONLY, 0))
        << Report(*session);
    rowset.reset(opened);
    ASSERT_TRUE(rowset->MoveNext());
    ISequentialStream* stream = nullptr;
    int isNull = 0;
    unsigned long length = 0;
    ASSERT_TRUE(rowset->GetBLOBStream(2, &stream, isNull, length)) << Report(*rowset);
    std::string piece(1 << 20, '\0');
    unsigned long total = 0;
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(piece.data(), 1 << 20, &got)) && got > 0) total += got;
    stream->Release();
    EXPECT_EQ(total, kBlobBytes);
    EXPECT_LE(TempBytes(*session, own) - rowsRead, kMostTempBytes);
    rowset.reset();
    session.reset();
    source.reset();
}

// Rowsets share the read transaction; one that fails midway (here at its
// 1500th row) leaves the others reading.
TEST_F(PostgreSQLCursorTest, AReadThatFailsLeavesTheOthersOfItsTransaction) {
    Ref<CTarnDBARowset> failing = Open("SELECT id, 1 / (id - 1500) FROM t ORDER BY id");
    Ref<CTarnDBARowset> other = Open("SELECT id FROM t ORDER BY id");
    ASSERT_TRUE(failing && other && other->MoveNext());
    int read = 0;
    while (failing->MoveNext() && !failing->IsEOF()) ++read;
    // The batches before the one of the failing row.
    EXPECT_GT(read, 0);
    EXPECT_LT(read, 1500);
    EXPECT_STREQ(failing->GetTarnErrorCode(), "22012") << Report(*failing);
    int count = 1;
    ReadIds(*other, count);
    EXPECT_EQ(count, kRows);
    EXPECT_EQ(SessionState(), "idle");
}

// The next batch is fetched ahead while the rows before it are read. When it
// fails, the call that takes the connection meanwhile still does its own work,
// and the read reports the failure after the rows before it, inside the
// caller's transaction and outside one.
TEST_F(PostgreSQLCursorTest, AFetchAheadThatFailsLeavesTheNextCallItsOwn) {
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside one");
        const std::string id = inTransaction ? "-2" : "-1";
        if (inTransaction) {
            ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
        }
        Ref<CTarnDBARowset> failing = Open("SELECT id, 1 / (id - 1500) FROM t ORDER BY id");
        ASSERT_TRUE(failing && failing->MoveNext());
        Exec("INSERT INTO t VALUES (" + id + ", 'meanwhile')");
        int read = 1;
        while (failing->MoveNext() && !failing->IsEOF()) ++read;
        EXPECT_GT(read, 0);
        EXPECT_LT(read, 1500);
        EXPECT_STREQ(failing->GetTarnErrorCode(), "22012") << Report(*failing);
        if (inTransaction) {
            ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        }
        EXPECT_EQ(QueryText("SELECT v FROM t WHERE id = " + id), "meanwhile");
        EXPECT_EQ(SessionState(), "idle");
    }
}

// The server's own statement_timeout bounds the open of a rowset: the query
// runs within it.
// Bound values travel with the cursor's DECLARE: a lookup loop leaves no
// prepared statement, in a transaction of the caller's or outside one.
TEST_F(PostgreSQLCursorTest, BoundValuesLeaveNoStatementPrepared) {
    Exec("CREATE TABLE l (id integer PRIMARY KEY, v text)");
    Exec("INSERT INTO l SELECT g, 'v' || g FROM generate_series(1, 50) g");
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside one");
        if (inTransaction) {
            ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
        }
        for (long id = 1; id <= 20; ++id) {
            ASSERT_TRUE(m_command->BindLong(1, id));
            CTarnDBARowset* opened = nullptr;
            ASSERT_TRUE(
                m_command->OpenRowset(&opened, "SELECT v FROM l WHERE id = ?", TARNDBA_READONLY, 0))
                << Report(*m_command);
            Ref<CTarnDBARowset> rowset(opened);
            CString v;
            int isNull = 0;
            ASSERT_TRUE(rowset->MoveNext() && !rowset->IsEOF() && rowset->GetColumn(1, v, isNull));
            EXPECT_EQ(std::string(v.GetString()), "v" + std::to_string(id));
        }
        // The transaction's own savepoints may be prepared until its end.
        EXPECT_EQ(QueryText("SELECT count(*) FROM pg_prepared_statements"
                            " WHERE statement LIKE '%FROM l %'"),
                  "0");
        if (inTransaction) {
            ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        }
        EXPECT_EQ(QueryText("SELECT count(*) FROM pg_prepared_statements"), "0");
    }
}

TEST_F(PostgreSQLCursorTest, TheServersStatementTimeoutBoundsTheOpen) {
    Exec("SET statement_timeout = '100ms'");
    CTarnDBARowset* rowset = nullptr;
    EXPECT_FALSE(
        m_session->OpenRowset(&rowset, "SELECT pg_sleep(60), id FROM t", TARNDBA_READONLY, 0));
    EXPECT_EQ(rowset, nullptr);
    EXPECT_STREQ(m_session->GetTarnErrorCode(), "57014") << Report(*m_session);
    EXPECT_EQ(SessionState(), "idle");
    Exec("RESET statement_timeout");
    EXPECT_EQ(QueryText("SELECT count(*) FROM t"), std::to_string(kRows));
}

// A read that ended in the caller's transaction leaves no cursor behind for
// the statements after it, whatever they are, though its rowset is still open.
TEST_F(PostgreSQLCursorTest, AReadThatEndedInATransactionLeavesNoCursor) {
    ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
    std::vector<Ref<CTarnDBARowset>> ended;
    for (int i = 0; i < 50; ++i) {
        ended.push_back(
            Open("SELECT id FROM t WHERE id = " + std::to_string(i + 1), TARNDBA_UPDATABLE));
        ASSERT_TRUE(ended.back() && ended.back()->MoveNext() && ended.back()->MoveNext() &&
                    ended.back()->IsEOF());
    }
    // The query's own.
    EXPECT_EQ(QueryText("SELECT count(*) FROM pg_cursors WHERE name <> ''"), "1");
    Exec("SAVEPOINT s");
    Ref<CTarnDBARowset> inSavepoint = Open("SELECT id FROM t WHERE id = 1");
    ASSERT_TRUE(inSavepoint && inSavepoint->MoveNext() && inSavepoint->MoveNext() &&
                inSavepoint->IsEOF());
    Exec("ROLLBACK TO s");
    Ref<CTarnDBARowset> all = Open("t");
    int count = 0;
    ReadIds(*all, count);
    EXPECT_EQ(count, kRows);
    const std::string table = QueryText("SELECT 't'::regclass::oid");
    Exec("DROP TABLE t");
    ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
    EXPECT_EQ(QueryText("SELECT count(*) FROM pg_class WHERE oid = " + table), "0");
    EXPECT_EQ(SessionState(), "idle");
}

// Each updatable open reads the names and keys of its table as they are then,
// inside a transaction of the caller's and outside one.
TEST_F(PostgreSQLCursorTest, AnUpdatableOpenFindsItsTableAsItIsNow) {
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside one");
        const std::string table = inTransaction ? "k_in" : "k_out";
        Exec("CREATE TABLE " + table + " (a int PRIMARY KEY, b int NOT NULL UNIQUE, v text)");
        Exec("INSERT INTO " + table + " VALUES (1, 10, 'one')");
        if (inTransaction) {
            ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
        }
        const auto update = [&](const std::string& columns, const char* value) {
            Ref<CTarnDBARowset> rowset =
                Open("SELECT " + columns + " FROM " + table, TARNDBA_UPDATABLE);
            ASSERT_TRUE(rowset && rowset->MoveNext() && rowset->SetColumn(2, value, 0) &&
                        rowset->Update())
                << (rowset ? Report(*rowset) : Report(*m_session));
        };
        update("a, v", "first");
        Exec("ALTER TABLE " + table + " RENAME COLUMN v TO w");
        update("a, w", "second");
        Exec("ALTER TABLE " + table + " DROP CONSTRAINT " + table + "_pkey");
        CTarnDBARowset* keyless = nullptr;
        EXPECT_FALSE(m_session->OpenRowset(&keyless, ("SELECT a, w FROM " + table).c_str(),
                                           TARNDBA_UPDATABLE, 0));
        EXPECT_EQ(keyless, nullptr);
        update("b, w", "third");
        if (inTransaction) {
            ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
        }
        EXPECT_EQ(QueryText("SELECT w FROM " + table + " WHERE b = 10"), "third");
        EXPECT_EQ(SessionState(), "idle");
    }
}

// A source opened again, by the same text, is as its table is now: each
// change of the table between two opens shows in the columns, their types and
// values, read-only and updatable alike, in a transaction and outside one.
TEST_F(PostgreSQLCursorTest, TheSameSourceOpenedAgainFindsItsTableAsItIsNow) {
    const auto shape = [this](int mode) {
        Ref<CTarnDBARowset> rowset = Open("SELECT * FROM c", mode);
        if (!rowset || !rowset->MoveNext()) return std::string("no row");
        unsigned long count = 0;
        EXPECT_TRUE(rowset->GetColumnCount(count));
        std::string seen;
        for (unsigned long column = 1; column <= count; ++column) {
            CString name;
            unsigned short type = 0;
            EXPECT_TRUE(rowset->GetColumnName(column, name) && rowset->GetColumnType(column, type))
                << Report(*rowset);
            // As text; a bytea as its bytes.
            CString text;
            CArray<unsigned char, const unsigned char&> bytes;
            int isNull = 0;
            std::string value;
            if (rowset->GetColumn(column, text, isNull)) {
                value = text.GetString();
            } else {
                EXPECT_TRUE(rowset->GetColumnAsBytes(column, bytes, isNull)) << Report(*rowset);
                value.assign(reinterpret_cast<const char*>(bytes.GetData()),
                             static_cast<std::size_t>(bytes.GetSize()));
            }
            seen += std::string(seen.empty() ? "" : " ") + name.GetString() + ":" +
                    std::to_string(type) + "=" + (isNull ? "NULL" : value);
        }
        return seen;
    };
    struct Step {
        const char* change;  // before the opens
        const char* bytea;   // the value of the third column, a bytea, or null
    };
    const Step steps[] = {
        {"CREATE TABLE c (id int PRIMARY KEY, v text); INSERT INTO c VALUES (1, 'one')", nullptr},
        {"ALTER TABLE c RENAME COLUMN v TO w", nullptr},
        {"ALTER TABLE c ALTER COLUMN id TYPE bigint", nullptr},
        {"ALTER TABLE c ADD COLUMN b bytea DEFAULT '\\x6869'", "hi"},
        {"DROP TABLE c; CREATE TABLE c (id int PRIMARY KEY, n numeric(5, 1));"
         " INSERT INTO c VALUES (2, 2.5)",
         nullptr},
    };
    for (const bool inTransaction : {false, true}) {
        Exec("DROP TABLE IF EXISTS c");
        std::vector<std::string> before;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(inTransaction ? "in a transaction, " : "") + step.change);
            if (inTransaction) {
                ASSERT_TRUE(m_session->StartTransaction()) << Report(*m_session);
            }
            std::string statements = step.change;
            for (std::size_t end; (end = statements.find("; ")) != std::string::npos;) {
                Exec(statements.substr(0, end));
                statements.erase(0, end + 2);
            }
            Exec(statements);
            const std::string readOnly = shape(TARNDBA_READONLY);
            EXPECT_EQ(shape(TARNDBA_UPDATABLE), readOnly);
            EXPECT_EQ(shape(TARNDBA_READONLY), readOnly);
            for (const std::string& earlier : before) EXPECT_NE(readOnly, earlier);
            before.push_back(readOnly);
            if (step.bytea) {
                Ref<CTarnDBARowset> rowset = Open("SELECT * FROM c");
                ASSERT_TRUE(rowset && rowset->MoveNext());
                CArray<unsigned char, const unsigned char&> bytes;
                int isNull = 1;
                ASSERT_TRUE(rowset->GetColumnAsBytes(3, bytes, isNull)) << Report(*rowset);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()),
                                      static_cast<std::size_t>(bytes.GetSize())),
                          step.bytea);
            }
            if (inTransaction) {
                ASSERT_TRUE(m_session->Commit()) << Report(*m_session);
            }
        }
    }
    EXPECT_EQ(SessionState(), "idle");
}

// However wide its rows, a read holds one batch of a few MiB at a time: the
// fetches grow only as far as their bytes allow. Each shape runs in a process
// of its own, whose peak memory is its own.
struct ReadShape {
    int width;  // bytes of text a row
    int rows;
};

class PostgreSQLReadMemoryTest : public PostgreSQLCursorTest,
                                 public ::testing::WithParamInterface<ReadShape> {};

TEST_P(PostgreSQLReadMemoryTest, PeakMemoryStaysBelow16MiB) {
    const ReadShape shape = GetParam();
    [[maybe_unused]] const long before = PeakResidentKiB();
    Ref<CTarnDBARowset> rowset =
        Open("SELECT g, repeat('x', " + std::to_string(shape.width) + ") FROM generate_series(1, " +
             std::to_string(shape.rows) + ") g");
    ASSERT_TRUE(rowset);
    int count = 0;
    CString text;
    int isNull = 0;
    while (rowset->MoveNext() && !rowset->IsEOF()) {
        ASSERT_TRUE(rowset->GetColumn(2, text, isNull)) << Report(*rowset);
        ASSERT_EQ(text.GetLength(), shape.width);
        ++count;
    }
    EXPECT_TRUE(rowset->IsEOF()) << Report(*rowset);
    EXPECT_EQ(count, shape.rows);
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps freed pieces resident
    const long growthKiB = PeakResidentKiB() - before;
    EXPECT_LT(growthKiB, 16 * 1024) << "peak resident memory grew by " << growthKiB << " KiB";
#endif
}

// 80 MB of narrow rows, 40 MB of rows of 60 KiB.
INSTANTIATE_TEST_SUITE_P(Shapes, PostgreSQLReadMemoryTest,
                         ::testing::Values(ReadShape{400, 200000}, ReadShape{61440, 640}));

}  // namespace
}  // namespace dbatest
