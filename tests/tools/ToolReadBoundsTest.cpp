// insert and blob-put read a few rows of a large table, as many as in a small
// one: the key check reads the first rows that prove the key, the write
// reads none, and blob-put finds its row by an integer key. The server's
// counts of the rows that scans read tell, once the tool's session has
// ended and handed them in with its writes.
#include <chrono>
#include <string>
#include <thread>

#include "ToolRunner.h"

namespace {

constexpr int kRows = 5000;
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
        if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
            GTEST_SKIP() << "SQLite keeps no count of the rows a statement reads";
        }
        NewKey("key");
        Ok({"sql", "db",
            "CREATE TABLE wide (id integer PRIMARY KEY, \"TnENEA_name\" varchar(200), "
            "\"TnENEA_file\" bytea)"});
        for (const char* id : {"id=1", "id=2"}) {
            Ok({"insert", "db", "wide", id, "TnENEA_name=secret", "--key", "key",
                "--allow-new-key"});
        }
        Ok({"sql", "db",
            "INSERT INTO wide SELECT i, w.\"TnENEA_name\", NULL FROM generate_series(3, " +
                std::to_string(kRows) + ") AS i, wide AS w WHERE w.id = 1"});
        WriteFile("file.bin", "the bytes of a file");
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

TEST_F(ToolReadBoundsTest, InsertAndBlobPutReadAFewRowsOfALargeTable) {
    struct Case {
        std::vector<std::string> arguments;
        long long writes;  // blob-put writes the row, then its bytes
    };
    const Case cases[] = {
        {{"insert", "db", "wide", "id=" + std::to_string(kRows + 1), "TnENEA_name=new", "--key",
          "key"},
         1},
        {{"blob-put", "db", "wide", "TnENEA_file", "id=" + std::to_string(kRows / 2), "file.bin",
          "--key", "key"},
         2},
    };
    Counts before = WaitForCounts(kRows);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        Ok(c.arguments);
        const Counts after = WaitForCounts(before.written + c.writes);
        EXPECT_LE(after.read - before.read, kMostRowsRead);
        before = after;
    }
    EXPECT_EQ(Ok({"query", "db",
                  "SELECT \"TnENEA_name\" FROM wide WHERE id = " + std::to_string(kRows + 1),
                  "--key", "key", "--format", "csv"}),
              "TnENEA_name\r\nnew\r\n");
}

}  // namespace
