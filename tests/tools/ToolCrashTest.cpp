// The tool stopped where it hurts: killed with SIGKILL at points spread over a
// run, writing under a file-size limit, racing another writer. Whatever
// happens, the database reads back whole, each table under one key. SQLite
// alone: the checks read the file and its journal.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDistinctRows = 4;
constexpr int kDoublings = 11;  // 8192 rows: a rekey runs for some 300 ms
constexpr int kKills = 9;

// A table of 8192 rows under the old key: an encrypted text and an encrypted
// BLOB each. 1024 bytes make a BLOB that a wrong key fails on for certain
// (a full cipher block and a one-byte tail, whose padding is 15 bytes).
class ToolCrashTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("old");
        NewKey("new");
        Ok({"sql", "db",
            "CREATE TABLE docs (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(200),"
            " \"TnENEA_file\" BLOB)"});
        for (int id = 1; id <= kDistinctRows; ++id) {
            const std::string file = "f" + std::to_string(id);
            WriteFile(file, RandomBytes(1024, id));
            Ok({"insert", "db", "docs", "id=" + std::to_string(id),
                "secret=秘密 " + std::string(100, 'a' + id), "--key", "old",
                "--allow-unproven-key"});
            Ok({"blob-put", "db", "docs", "file", "id=" + std::to_string(id), file, "--key", "old",
                "--allow-unproven-key"});
        }
        for (int i = 0; i < kDoublings; ++i) {
            Database().Exec(
                "INSERT INTO docs (\"TnENEA_secret\", \"TnENEA_file\")"
                " SELECT \"TnENEA_secret\", \"TnENEA_file\" FROM docs");
        }
        m_original = Read("old", "docs").out;
        fs::copy_file(File(), PathOf("pristine.db"));
    }

    std::string File() { return Database().DataSource(); }
    std::string Journal() { return File() + "-journal"; }
    ToolResult Read(const std::string& key, const std::string& table,
                    const std::string& where = "") const {
        return Run({"query", "db", "SELECT * FROM " + table + where + " ORDER BY id", "--key", key,
                    "--blobs", "hex", "--format", "csv"});
    }
    bool ProgressRecorded() {
        return Database().QueryText(
                   "SELECT COUNT(*) FROM sqlite_master WHERE name = 'veskdba_rekey_progress'") !=
               "0";
    }
    // The CSV of Read with the rows of m_original from `first` up to `end`.
    std::string Rows(unsigned long long first, unsigned long long end) const {
        std::istringstream lines(m_original);
        std::string line;
        std::getline(lines, line);
        std::string rows = line + "\n";
        for (unsigned long long row = 0; row < end && std::getline(lines, line); ++row) {
            if (row >= first) rows += line + "\n";
        }
        return rows;
    }
    // A journal that the database file needs: SQLite writes its first byte
    // only once the file is about to change.
    bool HotJournal() {
        std::ifstream journal(Journal(), std::ios::binary);
        char first = '\0';
        return journal.get(first) && first != '\0';
    }
    // The rows that the batched rekey's record counts as done; 0 while there
    // is none. Read beside the running tool, so it waits for the tool's locks.
    unsigned long long RowsDoneNow() {
        sqlite3* db = nullptr;
        unsigned long long rows = 0;
        if (sqlite3_open_v2(File().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 10000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT rows_done FROM veskdba_rekey_progress", -1,
                                   &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW) {
                rows = static_cast<unsigned long long>(sqlite3_column_int64(statement, 0));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return rows;
    }
    // Back to the table as SetUp left it. A journal left now is none that the
    // file needs: the checks, which opened the database, have rolled back a
    // hot one.
    void Restore() {
        fs::remove(Journal());
        fs::copy_file(PathOf("pristine.db"), File(), fs::copy_options::overwrite_existing);
    }
    // How long `arguments` take, run to the end once.
    Clock::duration Duration(const std::vector<std::string>& arguments) const {
        const Clock::time_point start = Clock::now();
        Ok(arguments);
        return Clock::now() - start;
    }
    // Runs `arguments` and kills the run once `due()` holds, unless it has
    // ended by then. Returns its result.
    template <class Due>
    ToolResult KillWhen(const std::vector<std::string>& arguments, Due due) const {
        RunningTool run = Start(arguments);
        while (!run.Ended() && !due()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        run.Kill();
        return run.Wait();
    }
    // Runs `arguments` again and again from the table SetUp left, killed each
    // time a further tenth into the run, and hands each state to `check`.
    // Where a kill falls depends on how fast each run goes, so a last run is
    // killed for certain while the file changes: once its journal is hot.
    // Returns how many kills left a hot journal.
    template <class Check>
    int KillAtPointsSpreadOverTheRun(const std::vector<std::string>& arguments, Check check) {
        const Clock::duration duration = Duration(arguments);
        int hotJournals = 0;
        const auto killed = [&](const std::string& when) {
            const bool hot = HotJournal();
            hotJournals += hot ? 1 : 0;
            SCOPED_TRACE(when);
            EXPECT_EQ(Database().QueryText("PRAGMA integrity_check"), "ok");
            check();
            return hot;
        };
        for (int kill = 1; kill <= kKills; ++kill) {
            Restore();
            const Clock::time_point due = Clock::now() + duration * kill / (kKills + 1);
            KillWhen(arguments, [&] { return Clock::now() >= due; });
            killed("killed " + std::to_string(kill) + "/" + std::to_string(kKills + 1) +
                   " into the run");
        }
        bool hot = false;
        for (int attempt = 1; attempt <= kKills && !hot; ++attempt) {
            Restore();
            KillWhen(arguments, [&] { return HotJournal(); });
            hot = killed("killed with a hot journal, attempt " + std::to_string(attempt));
        }
        return hotJournals;
    }

    std::string m_original;  // the table as the old key reads it
};

// Rekey is one transaction: each kill leaves the table wholly under the old
// key or wholly under the new one, every value as it was.
TEST_F(ToolCrashTest, SQLiteOnlyRekeyKilledAnywhereLeavesTheTableWhollyUnderOneKey) {
    int kills = 0;
    int underNewKey = 0;
    const int hotJournals = KillAtPointsSpreadOverTheRun(
        {"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"}, [&] {
            const ToolResult underOld = Read("old", "docs");
            const ToolResult underNew = Read("new", "docs");
            ASSERT_NE(underOld.status == 0, underNew.status == 0) << underOld.err << underNew.err;
            EXPECT_EQ(underOld.status == 0 ? underOld.out : underNew.out, m_original);
            kills += 1;
            underNewKey += underNew.status == 0 ? 1 : 0;
        });
    EXPECT_GT(hotJournals, 0) << "no kill fell while the file changed";
    EXPECT_LT(underNewKey, kills) << "every kill came after the commit";
}

// A batched rekey killed again and again commits every batch before the
// kill and its record in one transaction: the rows up to the record's key are
// under the new key, the others under the old one. Each run goes on after the
// last, and the run that ends moves exactly the rows that no run did.
TEST_F(ToolCrashTest, SQLiteOnlyABatchedRekeyKilledAgainAndAgainGoesOnWhereItStopped) {
    constexpr unsigned long long kRows = kDistinctRows << kDoublings;
    const std::vector<std::string> rekey = {"rekey",     "db",  "docs",    "--old-key", "old",
                                            "--new-key", "new", "--batch", "500"};
    unsigned long long done = 0;
    int stoppedPartWay = 0;
    bool finished = false;
    // Each run is killed once it has committed a batch beyond the last run's.
    for (int kill = 1; kill <= 8 && !finished && stoppedPartWay < 3; ++kill) {
        finished = KillWhen(rekey, [&] { return RowsDoneNow() > done; }).status == 0;
        SCOPED_TRACE("kill " + std::to_string(kill));
        ASSERT_EQ(Database().QueryText("PRAGMA integrity_check"), "ok");
        if (finished || !ProgressRecorded()) {
            // Stopped before its first commit, or after its last.
            finished = Read("old", "docs").status != 0;
            EXPECT_EQ(Read(finished ? "new" : "old", "docs").out, m_original);
            continue;
        }
        const unsigned long long rows =
            std::stoull(Database().QueryText("SELECT rows_done FROM veskdba_rekey_progress"));
        ASSERT_EQ(Database().QueryText("SELECT last_key FROM veskdba_rekey_progress"),
                  std::to_string(rows));  // the ids run from 1
        EXPECT_EQ(rows % 500, 0u);
        EXPECT_GE(rows, done);
        done = rows;
        stoppedPartWay += 1;
        const std::string last = std::to_string(rows);
        EXPECT_EQ(Read("new", "docs", " WHERE id <= " + last).out, Rows(0, rows));
        EXPECT_EQ(Read("old", "docs", " WHERE id > " + last).out, Rows(rows, kRows));
    }
    EXPECT_GT(stoppedPartWay, 0) << "no kill fell between two commits";

    const std::string out = Ok(rekey);
    if (finished) {
        EXPECT_EQ(out,
                  "rekeyed 0 rows of docs in batches of 500, left 8192 already under the "
                  "new key\n");
    } else {
        EXPECT_EQ(
            out,
            "rekeyed " + std::to_string(kRows - done) + " rows of docs in batches of 500" +
                (done > 0 ? ", after " + std::to_string(done) + " that an earlier run did" : "") +
                "\n");
    }
    EXPECT_EQ(Read("new", "docs").out, m_original);
    EXPECT_FALSE(ProgressRecorded());
}

// A batched decrypt killed again and again commits each batch with its
// record: the rows up to the record's key have their plain copy, the others
// none, and the application reads the encrypted column as before. The run
// that ends copies the rest and swaps the columns.
TEST_F(ToolCrashTest, SQLiteOnlyABatchedDecryptKilledAgainAndAgainGoesOnWhereItStopped) {
    constexpr unsigned long long kRows = kDistinctRows << kDoublings;
    const std::vector<std::string> decrypt = {"decrypt", "db",  "docs",    "secret",
                                              "--key",   "old", "--batch", "500"};
    // The rows without their header, which names the column as stored.
    const auto read = [&](const std::string& secret) {
        const std::string csv =
            Run({"query", "db", "SELECT id, " + secret + ", \"TnENEA_file\" FROM docs ORDER BY id",
                 "--key", "old", "--blobs", "hex", "--format", "csv"})
                .out;
        return csv.substr(csv.find('\n') + 1);
    };
    const std::string before = read("\"TnENEA_secret\"");
    unsigned long long done = 0;
    int stoppedPartWay = 0;
    bool finished = false;
    for (int kill = 1; kill <= 8 && !finished && stoppedPartWay < 3; ++kill) {
        finished = KillWhen(decrypt, [&] { return RowsDoneNow() > done; }).status == 0;
        SCOPED_TRACE("kill " + std::to_string(kill));
        ASSERT_EQ(Database().QueryText("PRAGMA integrity_check"), "ok");
        if (finished || !ProgressRecorded()) continue;
        const unsigned long long rows =
            std::stoull(Database().QueryText("SELECT rows_done FROM veskdba_rekey_progress"));
        EXPECT_EQ(rows % 500, 0u);
        EXPECT_GE(rows, done);
        done = rows;
        stoppedPartWay += 1;
        EXPECT_EQ(Database().QueryText(
                      "SELECT COUNT(*) FROM docs WHERE veskdba_decoding_secret IS NOT NULL"),
                  std::to_string(rows));
        EXPECT_TRUE(read("\"TnENEA_secret\"") == before);
    }
    EXPECT_GT(stoppedPartWay, 0) << "no kill fell between two commits";

    if (!finished) {
        EXPECT_EQ(
            Ok(decrypt),
            "decrypted column secret of docs: " + std::to_string(kRows - done) +
                " rows in batches of 500, stored in secret from now on" +
                (done > 0 ? ", after " + std::to_string(done) + " that an earlier run did" : "") +
                "\n");
    }
    EXPECT_TRUE(read("secret") == before);
    EXPECT_FALSE(ProgressRecorded());
}

// blob-put writes its BLOB in one transaction: the row holds the old BLOB or
// the whole new one, and the other rows are untouched.
TEST_F(ToolCrashTest, SQLiteOnlyBlobPutKilledAnywhereLeavesTheOldBlobOrTheWholeNewOne) {
    WriteFile("big", RandomBytes(32 << 20, 99));
    const std::string others = Read("old", "docs", " WHERE id <> 1").out;
    const int hotJournals = KillAtPointsSpreadOverTheRun(
        {"blob-put", "db", "docs", "file", "id=1", "big", "--key", "old"}, [&] {
            EXPECT_EQ(Read("old", "docs", " WHERE id <> 1").out, others);
            fs::remove(PathOf("out"));
            Ok({"blob-get", "db", "docs", "file", "id=1", "out", "--key", "old"});
            const std::string blob = ReadFile("out");
            EXPECT_TRUE(blob == ReadFile("f1") || blob == ReadFile("big")) << blob.size();
        });
    EXPECT_GT(hotJournals, 0) << "no kill fell while the file changed";
}

// Under a file-size limit that the table's own pages lie beyond, SQLite
// writes part of the rekey into the file, then cannot put the old pages back:
// the rollback is left to the next connection, which needs the journal.
TEST_F(ToolCrashTest, SQLiteOnlyARollbackThatFailsIsToldWithTheJournalThatMustStay) {
    const auto limit = static_cast<rlim_t>(fs::file_size(File()) + (1 << 20));
    Database().Exec(
        "CREATE TABLE late (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(200),"
        " \"TnENEA_file\" BLOB);"
        "INSERT INTO late SELECT * FROM docs WHERE id <= 3000");
    const std::string before = Read("old", "late").out;

    const ToolResult result =
        Start({"rekey", "db", "late", "--old-key", "old", "--new-key", "new"}, limit).Wait();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "the rollback failed too")) << result.err;
    EXPECT_FALSE(Contains(result.err, "nothing was changed")) << result.err;
    EXPECT_TRUE(Contains(result.err, "Keep " + Journal() + " beside the database")) << result.err;
    EXPECT_TRUE(fs::exists(Journal()));

    // Opened again without the limit, the database is what it was.
    EXPECT_EQ(Database().QueryText("PRAGMA integrity_check"), "ok");
    EXPECT_FALSE(fs::exists(Journal()));
    EXPECT_EQ(Read("old", "late").out, before);
}

// A writer under the old key that meets a running rekey waits for its
// transaction, then finds the table under the new key and is refused; one
// that came first is rekeyed with the rest. Either way no row is lost and
// none is left under the old key.
TEST_F(ToolCrashTest, SQLiteOnlyAnInsertUnderTheOldKeyDuringARekeyIsRefusedOrRekeyed) {
    const std::vector<std::string> rekey = {"rekey", "db",        "docs", "--old-key",
                                            "old",   "--new-key", "new"};
    const Clock::duration duration = Duration(rekey);
    Restore();
    RunningTool run = Start(rekey);
    std::this_thread::sleep_for(duration / 3);
    const ToolResult insert =
        Run({"insert", "db", "docs", "id=100000", "secret=遅い", "--key", "old"});
    EXPECT_EQ(run.Wait().status, 0);

    const ToolResult underNew = Read("new", "docs");
    ASSERT_EQ(underNew.status, 0) << underNew.err;
    if (insert.status == 0) {
        EXPECT_TRUE(Contains(underNew.out, "100000,遅い")) << insert.out;
    } else {
        EXPECT_TRUE(Contains(insert.err, "holds values that do not decrypt under --key"))
            << insert.err;
        EXPECT_EQ(underNew.out, m_original);
    }
}

}  // namespace
