// insert and blob-put read a few rows of a large table, as many as in a small
// one: the key check reads the first rows that prove the key, the write
// reads none, and blob-put finds its row by an integer key. On PostgreSQL the
// server's counts of the rows that scans read tell, once the tool's session
// has ended and handed them in with its writes; on SQLite the pages of the
// middle of the table are damaged, which a read of them would report.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRunner.h"

namespace {

constexpr int kRows = 3000;
// The rows a few pieces of the key check read, far fewer than the table holds.
constexpr long long kMostRowsRead = 100;

struct Counts {
    long long read = 0;     // by scans of the table and by its index
    long long written = 0;  // inserted and updated
};

class ToolReadBoundsTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("key");
        Ok({"sql", "db",
            "CREATE TABLE wide (id integer PRIMARY KEY, \"TnENEA_name\" varchar(200), "
            "\"TnENEA_file\" " +
                std::string(testsupport::ForBackend("BLOB", "bytea")) + ", pad text)"});
        for (const char* id : {"id=1", "id=2"}) {
            Ok({"insert", "db", "wide", id, "TnENEA_name=secret", "--key", "key",
                "--allow-new-key"});
        }
        // Rows of a few hundred bytes each, so that they fill many pages.
        Ok({"sql", "db",
            "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kRows) + ") INSERT INTO wide SELECT n.i, w.\"TnENEA_name\", NULL, " +
                testsupport::ForBackend("hex(randomblob(300))", "repeat('x', 600)") +
                " FROM n, wide AS w WHERE w.id = 1"});
        WriteFile("file.bin", "the bytes of a file");
    }

    // What insert and blob-put do to the table: rows that none of them reads.
    struct Case {
        std::vector<std::string> arguments;
        long long writes;  // blob-put writes the row, then its bytes
    };
    static std::vector<Case> Cases() {
        return {
            {{"insert", "db", "wide", "id=" + std::to_string(kRows + 1), "TnENEA_name=new", "--key",
              "key"},
             1},
            {{"blob-put", "db", "wide", "TnENEA_file", "id=" + std::to_string(kRows - 10),
              "file.bin", "--key", "key"},
             2},
        };
    }

    void ExpectTheNewRow() {
        EXPECT_EQ(Ok({"query", "db",
                      "SELECT \"TnENEA_name\" FROM wide WHERE id = " + std::to_string(kRows + 1),
                      "--key", "key", "--format", "csv"}),
                  "TnENEA_name\r\nnew\r\n");
    }

    // The counts once they hold at least `written` writes, which the session
    // that made the last of them hands in with its reads when it ends.
    Counts WaitForCounts(long long written) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        Counts counts;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto rows = Database().QueryRows(
                "SELECT seq_tup_read + COALESCE(idx_tup_fetch, 0), n_tup_ins + n_tup_upd"
                " FROM pg_catalog.pg_stat_user_tables WHERE relid = 'wide'::regclass");
            counts = {std::stoll(rows.at(0).at(0)), std::stoll(rows.at(0).at(1))};
            if (counts.written >= written) return counts;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the server never counted " << written << " writes, only "
                      << counts.written;
        return counts;
    }
};

TEST_F(ToolReadBoundsTest, OnPostgreSQLInsertAndBlobPutReadAFewRowsOfALargeTable) {
    if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
        GTEST_SKIP() << "SQLite keeps no count of the rows a statement reads";
    }
    Counts before = WaitForCounts(kRows);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.arguments[0]);
        Ok(c.arguments);
        const Counts after = WaitForCounts(before.written + c.writes);
        EXPECT_LE(after.read - before.read, kMostRowsRead);
        before = after;
    }
    ExpectTheNewRow();
}

// The leaves of the table's b-tree in key order; the first rows, the last
// ones and the row that blob-put writes stay whole.
TEST_F(ToolReadBoundsTest, OnSQLiteInsertAndBlobPutReadNoneOfTheMiddleOfALargeTable) {
    if (testsupport::CurrentBackend() != testsupport::Backend::kSQLite) {
        GTEST_SKIP() << "the test damages the pages of an SQLite file";
    }
    const auto leaves = Database().QueryRows(
        "SELECT pageno FROM dbstat WHERE name = 'wide' AND pagetype = 'leaf' ORDER BY path");
    ASSERT_GT(leaves.size(), 100U);
    const long long pageSize = std::stoll(Database().QueryText("PRAGMA page_size"));
    {
        std::fstream file(Database().DataSource(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string garbage(static_cast<size_t>(pageSize), '\xA5');
        for (size_t leaf = leaves.size() / 4; leaf < leaves.size() * 3 / 4; ++leaf) {
            file.seekp((std::stoll(leaves[leaf].at(0)) - 1) * pageSize);
            file.write(garbage.data(), pageSize);
        }
        ASSERT_TRUE(file.flush());
    }
    const ToolResult damaged = Run({"query", "db", "SELECT COUNT(pad) FROM wide"});
    ASSERT_NE(damaged.status, 0) << "the damage went unseen: " << damaged.out;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.arguments[0]);
        Ok(c.arguments);
    }
    ExpectTheNewRow();
}

}  // namespace
