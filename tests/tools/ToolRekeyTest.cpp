// rekey: every encrypted value of a table moves to a new key, or none does.
#include "ToolRunner.h"
#include "input/KeyFile.h"
#include "session/Connection.h"
#include "session/EncryptedColumns.h"

namespace {

// A table of five rows under the old key, with an encrypted BLOB column or,
// for the backends that cannot stream BLOBs yet, without one.
class ToolRekeyTest : public ToolTest, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("old");
        NewKey("new");
        Ok({"sql", "db",
            "CREATE TABLE docs (id INTEGER PRIMARY KEY, title TEXT,"
            " \"TnENEA_secret\" VARCHAR(200), \"TnEN64_note\" TEXT)"});
        if (WithBlobs()) {
            Ok({"sql", "db",
                std::string("ALTER TABLE docs ADD COLUMN \"TnENEA_file\" ") +
                    testsupport::ForBackend("BLOB", "bytea")});
        }
        for (int id = 1; id <= 5; ++id) {
            Ok({"insert", "db", "docs", "id=" + std::to_string(id),
                "title=文書" + std::to_string(id), "secret=秘密 " + std::to_string(id), "note=メモ",
                "--key", "old", "--allow-unproven-key"});
            if (!WithBlobs()) continue;
            WriteFile("f" + std::to_string(id), RandomBytes(1500 * static_cast<size_t>(id), id));
            Ok({"blob-put", "db", "docs", "file", "id=" + std::to_string(id),
                "f" + std::to_string(id), "--key", "old", "--allow-unproven-key"});
        }
    }

    bool WithBlobs() const { return GetParam(); }
    std::string Read(const std::string& key) {
        return Ok({"query", "db", "SELECT * FROM docs ORDER BY id", "--key", key, "--blobs", "hex",
                   "--format", "csv"});
    }
    // Row 6, under a key that is neither, fails the third batch of two rows.
    void InterruptAtRowSix() {
        NewKey("third");
        Ok({"insert", "db", "docs", "id=6", "secret=別の鍵", "--key", "third", "--allow-new-key"});
        const ToolResult result =
            Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", "2"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(Contains(result.err, "row 6 (id = 6), column TnENEA_secret")) << result.err;
        EXPECT_TRUE(Contains(result.err,
                             "rolled back this batch: the 4 rows before it are under the new key"))
            << result.err;
        EXPECT_TRUE(ProgressTableExists());
    }
    // Everything as stored, prefixes hidden by aliases.
    std::string Stored() {
        return Ok({"query", "db",
                   std::string("SELECT id, title, \"TnENEA_secret\" AS s, \"TnEN64_note\" AS n") +
                       (WithBlobs() ? ", \"TnENEA_file\" AS f" : "") + " FROM docs ORDER BY id",
                   "--blobs", "hex", "--format", "csv"});
    }
};

TEST_P(ToolRekeyTest, MovesCharacterColumnsAndBlobsToTheNewKey) {
    const std::string before = Read("old");
    const ToolResult result = Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "rekeyed 5 rows of docs")) << result.out;
    EXPECT_TRUE(result.err.empty()) << "no progress bar off a terminal: " << result.err;

    EXPECT_EQ(Read("new"), before);
    const ToolResult old =
        Run({"query", "db", "SELECT \"TnENEA_secret\" FROM docs", "--key", "old"});
    EXPECT_EQ(old.status, 1);
    EXPECT_TRUE(Contains(old.err, "[EVA010]")) << old.err;
    for (int id = 1; WithBlobs() && id <= 5; ++id) {
        const std::string out = "out" + std::to_string(id);
        Ok({"blob-get", "db", "docs", "file", "id=" + std::to_string(id), out, "--key", "new"});
        EXPECT_EQ(ReadFile(out), ReadFile("f" + std::to_string(id))) << id;
        EXPECT_EQ(Run({"blob-get", "db", "docs", "file", "id=" + std::to_string(id), out + "x",
                       "--key", "old"})
                      .status,
                  1);
    }
}

// The row under another key is the last one added: rows come in the order
// the table holds them, which on PostgreSQL is not the order of their keys
// once a row has been replaced.
TEST_P(ToolRekeyTest, ARowThatFailsRollsEverythingBackAndIsNamed) {
    NewKey("third");
    Ok({"insert", "db", "docs", "id=6", "secret=別の鍵", "--key", "third", "--allow-new-key"});
    const std::string before = Stored();

    const ToolResult result = Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "row 6 (id = 6), column TnENEA_secret")) << result.err;
    EXPECT_TRUE(Contains(result.err, "rolled back, nothing was changed")) << result.err;
    EXPECT_TRUE(Contains(result.err, "[EVA010]")) << result.err;
    EXPECT_EQ(Stored(), before);
    Ok({"query", "db", "SELECT * FROM docs WHERE id <> 6", "--key", "old"});
}

// An encrypted column without a declared type stays encrypted whatever its
// first row holds: here a number that some other program left there, which
// insert does not take as a reason to store plain text, and rekey does not
// take as a reason to skip the column. Only SQLite has columns without a type.
TEST_P(ToolRekeyTest, SQLiteOnlyAColumnWithoutDeclaredTypeIsEncryptedWhateverItsFirstRowHolds) {
    Ok({"sql", "db", "CREATE TABLE loose (id INTEGER PRIMARY KEY, TnENEA_pin)"});
    Ok({"sql", "db", "INSERT INTO loose VALUES (1, 1234)"});
    Ok({"insert", "db", "loose", "id=2", "pin=5678", "--key", "old"});
    EXPECT_FALSE(Contains(
        Ok({"query", "db", "SELECT TnENEA_pin AS stored FROM loose WHERE id = 2"}), "5678"));
    EXPECT_EQ(Ok({"query", "db", "SELECT TnENEA_pin FROM loose WHERE id = 2", "--key", "old",
                  "--format", "csv"}),
              "TnENEA_pin\r\n5678\r\n");

    const ToolResult result = Run({"rekey", "db", "loose", "--old-key", "old", "--new-key", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "row 1 (id = 1), column TnENEA_pin")) << result.err;
    EXPECT_TRUE(Contains(result.err, "rolled back, nothing was changed")) << result.err;
}

// A text the column's declared size cannot hold once encrypted, copied in
// from a wider column: 130 bytes, of which VARCHAR(200) keeps 127, yet its
// encrypted form fits there exactly.
TEST_P(ToolRekeyTest, AValueTheColumnCannotHoldWholeFailsRatherThanBeingCut) {
    Ok({"sql", "db",
        "CREATE TABLE wide (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(1000))"});
    const std::string value(130, 'x');
    Ok({"insert", "db", "wide", "id=6", "secret=" + value, "--key", "old"});
    Ok({"sql", "db",
        "INSERT INTO docs (id, \"TnENEA_secret\") SELECT id, \"TnENEA_secret\" FROM wide"});
    const std::string before = Stored();

    for (const char* batch : {"", "10"}) {
        SCOPED_TRACE(batch);
        std::vector<std::string> rekey = {"rekey", "db",        "docs", "--old-key",
                                          "old",   "--new-key", "new"};
        if (*batch) rekey.insert(rekey.end(), {"--batch", batch});
        const ToolResult result = Run(rekey);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(Contains(result.err,
                             "row 6 (id = 6), column TnENEA_secret: its value of 130 bytes would "
                             "be cut to 127"))
            << result.err;
        EXPECT_TRUE(Contains(result.err, "rolled back, nothing was changed")) << result.err;
        EXPECT_EQ(Stored(), before);
    }
    EXPECT_TRUE(Contains(Read("old"), value));
}

// Values already under the new key stay as they are, byte for byte, so a
// rekey run again after a late write under the old key moves that write alone.
TEST_P(ToolRekeyTest, RunningAgainAfterWritesUnderTheOldKeyFinishesTheJob) {
    Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    Ok({"insert", "db", "docs", "id=6", "secret=遅れた書き込み", "--key", "old",
        "--allow-new-key"});
    if (WithBlobs()) {
        WriteFile("late", RandomBytes(2500, 6));
        Ok({"blob-put", "db", "docs", "file", "id=6", "late", "--key", "old", "--allow-new-key"});
        Ok({"blob-put", "db", "docs", "file", "id=2", "late", "--key", "old", "--allow-new-key"});
    }
    EXPECT_EQ(Run({"query", "db", "SELECT * FROM docs", "--key", "new"}).status, 1);

    // One text alone is too little to prove the old key on.
    EXPECT_EQ(
        Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--allow-unproven-key"}),
        WithBlobs() ? "rekeyed 2 rows of docs, left 4 already under the new key\n"
                    : "rekeyed 1 row of docs, left 5 already under the new key\n");
    const std::string moved = Read("new");
    EXPECT_TRUE(Contains(moved, "遅れた書き込み")) << moved;
    const std::string stored = Stored();
    EXPECT_EQ(Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"}),
              "rekeyed 0 rows of docs, left 6 already under the new key\n");
    EXPECT_EQ(Stored(), stored);
    EXPECT_EQ(Read("new"), moved);
    for (int id = 2; WithBlobs() && id <= 6; id += 4) {
        Ok({"blob-get", "db", "docs", "file", "id=" + std::to_string(id), "out", "--key", "new"});
        EXPECT_EQ(ReadFile("out"), ReadFile("late")) << id;
        std::filesystem::remove(PathOf("out"));
    }
}

// The table's values are under the old key: a write under another one is
// refused, and after the rekey so is a late one under the old key.
TEST_P(ToolRekeyTest, WritesUnderAnotherKeyThanTheTableHoldsAreRefusedUnlessMeant) {
    const std::string before = Stored();
    ToolResult result = Run({"insert", "db", "docs", "id=6", "secret=s", "--key", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err,
                         "column TnENEA_secret of docs holds values that do not decrypt under "
                         "--key"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "--allow-new-key")) << result.err;
    if (WithBlobs()) {
        result = Run({"blob-put", "db", "docs", "file", "id=1", "f2", "--key", "new"});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(Contains(result.err, "holds values that do not decrypt")) << result.err;
    }
    EXPECT_EQ(Stored(), before);
    Ok({"insert", "db", "docs", "id=6", "title=plain only", "--key", "new"});
    Ok({"insert", "db", "docs", "id=7", "secret=s", "--key", "old"});

    Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    EXPECT_EQ(Run({"insert", "db", "docs", "id=8", "secret=s", "--key", "old"}).status, 1);
    if (WithBlobs()) {
        EXPECT_EQ(Run({"blob-put", "db", "docs", "file", "id=1", "f2", "--key", "old"}).status, 1);
        Ok({"blob-put", "db", "docs", "file", "id=1", "f2", "--key", "new"});
    }
    Ok({"insert", "db", "docs", "id=8", "secret=s", "--key", "new"});
    Ok({"query", "db", "SELECT * FROM docs", "--key", "new"});
}

// An index that lacks a row, as in a damaged file: built partial, then
// declared whole. COUNT(*) reads the index, rekey reads the table.
TEST_P(ToolRekeyTest, SQLiteOnlyRowsThatDifferFromTheirCountRollBackAndPointToTheIntegrityCheck) {
    Database().Exec(
        "CREATE INDEX by_title ON docs (title) WHERE id <> 3;"
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_schema SET sql = 'CREATE INDEX by_title ON docs (title)'"
        " WHERE name = 'by_title'");
    ASSERT_EQ(Database().QueryText("SELECT COUNT(*) FROM docs"), "4");
    const std::string before = Stored();

    const ToolResult result = Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "read 5 rows of docs, but COUNT(*) counts 4")) << result.err;
    EXPECT_TRUE(Contains(result.err, "PRAGMA integrity_check")) << result.err;
    EXPECT_TRUE(Contains(result.err, "rolled back, nothing was changed")) << result.err;
    EXPECT_EQ(Stored(), before);
}

TEST_P(ToolRekeyTest, ShowsProgressOnATerminal) {
    const ToolResult result =
        RunOnTerminal({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "5/5 rows")) << result.err;
    EXPECT_TRUE(Contains(result.err, "rows/s")) << result.err;
    EXPECT_TRUE(Contains(result.err, "left")) << result.err;
    const ToolResult batched = RunOnTerminal(
        {"rekey", "db", "docs", "--old-key", "new", "--new-key", "old", "--batch", "2"});
    EXPECT_EQ(batched.status, 0) << batched.err;
    EXPECT_TRUE(Contains(batched.err, "5/5 rows")) << batched.err;
}

TEST_P(ToolRekeyTest, NeedsBothKeys) {
    EXPECT_EQ(Run({"rekey", "db", "docs", "--old-key", "old"}).status, 2);
    EXPECT_EQ(Run({"rekey", "db", "docs", "--new-key", "new"}).status, 2);
}

// Row 6 holds a text alone: with BLOBs, its batch writes a row whose BLOB
// moves on its own and a row of texts together with others.
TEST_P(ToolRekeyTest, InBatchesMovesEveryRowAndLeavesNoRecord) {
    Ok({"insert", "db", "docs", "id=6", "secret=六", "--key", "old"});
    const std::string before = Read("old");
    const ToolResult result =
        Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", "2"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "rekeyed 6 rows of docs in batches of 2\n");
    EXPECT_EQ(Read("new"), before);
    EXPECT_FALSE(ProgressTableExists());

    // A batch of all the rows is followed by an empty one, which ends it.
    const std::string stored = Stored();
    EXPECT_EQ(Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", "6"}),
              "rekeyed 0 rows of docs in batches of 6, left 6 already under the new key\n");
    EXPECT_EQ(Stored(), stored);
    EXPECT_FALSE(ProgressTableExists());
}

// The batches before the failing one stay done; a rekey with other keys is
// refused while their record is there; the same rekey goes on after them.
TEST_P(ToolRekeyTest, InBatchesAFailingBatchKeepsThoseBeforeItAndTheSameRekeyGoesOn) {
    const std::string before = Read("old");
    InterruptAtRowSix();
    Ok({"query", "db", "SELECT * FROM docs WHERE id <= 4", "--key", "new"});
    Ok({"query", "db", "SELECT * FROM docs WHERE id = 5", "--key", "old"});

    const std::string stored = Stored();
    for (const bool batched : {true, false}) {
        std::vector<std::string> other = {"rekey", "db",        "docs", "--old-key",
                                          "old",   "--new-key", "third"};
        if (batched) other.insert(other.end(), {"--batch", "2"});
        const ToolResult refused = Run(other);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(Contains(refused.err, "docs has a rekey under way from key id")) << refused.err;
        EXPECT_TRUE(Contains(refused.err,
                             "veskdba sql DB \"DELETE FROM veskdba_rekey_progress WHERE "
                             "table_name = 'docs'\""))
            << refused.err;
    }
    EXPECT_EQ(Stored(), stored);

    Ok({"sql", "db", "DELETE FROM docs WHERE id = 6"});
    EXPECT_EQ(Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", "2"}),
              "rekeyed 1 row of docs in batches of 2, after 4 that an earlier run did\n");
    EXPECT_EQ(Read("new"), before);
    EXPECT_FALSE(ProgressTableExists());
}

TEST_P(ToolRekeyTest, WithoutBatchesARekeyFinishesAnUnfinishedOneAndRemovesItsRecord) {
    const std::string before = Read("old");
    InterruptAtRowSix();
    Ok({"sql", "db", "DELETE FROM docs WHERE id = 6"});
    EXPECT_EQ(Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"}),
              "rekeyed 1 row of docs, left 4 already under the new key\n");
    EXPECT_EQ(Read("new"), before);
    EXPECT_FALSE(ProgressTableExists());
}

TEST_P(ToolRekeyTest, InBatchesRefusesATableWithoutAnIntegerKeyAndABatchOfNoRows) {
    Ok({"sql", "db",
        testsupport::ForBackend("CREATE TABLE named (name TEXT PRIMARY KEY,"
                                " \"TnENEA_secret\" VARCHAR(200)) WITHOUT ROWID",
                                "CREATE TABLE named (name text PRIMARY KEY,"
                                " \"TnENEA_secret\" varchar(200))")});
    const ToolResult result =
        Run({"rekey", "db", "named", "--old-key", "old", "--new-key", "new", "--batch", "10"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "rekey it without --batch")) << result.err;
    EXPECT_FALSE(ProgressTableExists());
    for (const char* rows : {"0", "-3", "ten", "1.5"}) {
        EXPECT_EQ(
            Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", rows})
                .status,
            2)
            << rows;
    }
}

// The count is compared once every batch is committed: the rows stay moved,
// and the record goes.
TEST_P(ToolRekeyTest, SQLiteOnlyInBatchesRowsThatDifferFromTheirCountAreToldOnceAllAreDone) {
    Database().Exec(
        "CREATE INDEX by_title ON docs (title) WHERE id <> 3;"
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_schema SET sql = 'CREATE INDEX by_title ON docs (title)'"
        " WHERE name = 'by_title'");
    const std::string before = Read("old");

    const ToolResult result =
        Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", "2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "read 5 rows where COUNT(*) counts 4")) << result.err;
    EXPECT_TRUE(Contains(result.err, "PRAGMA integrity_check")) << result.err;
    EXPECT_EQ(Read("new"), before);
    EXPECT_FALSE(ProgressTableExists());
}

// While the batch of rows 3 and 4 writes row 4, a trigger deletes row 1, done
// already, and adds row 0 under the old key behind the batches: the rows read
// match COUNT(*) all the same, and only a pass over the whole table finds it.
TEST_P(ToolRekeyTest, InBatchesAFinalPassRekeysWhatWasWrittenBehindTheBatches) {
    Database().Exec("CREATE TABLE stash AS SELECT * FROM docs WHERE id = 5");
    Database().Exec("UPDATE stash SET id = 0");
    const char* const behind =
        "DELETE FROM docs WHERE id = 1; INSERT INTO docs SELECT * FROM stash; DELETE FROM stash;";
    if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
        Database().Exec(std::string("CREATE TRIGGER behind AFTER UPDATE ON docs") +
                        " WHEN NEW.id = 4 AND EXISTS (SELECT 1 FROM stash) BEGIN " + behind +
                        " END");
    } else {
        Database().Exec(std::string("CREATE FUNCTION behind() RETURNS trigger LANGUAGE plpgsql") +
                        " AS $$ BEGIN IF NEW.id = 4 AND EXISTS (SELECT 1 FROM stash) THEN " +
                        behind + " END IF; RETURN NEW; END $$");
        Database().Exec(
            "CREATE TRIGGER behind AFTER UPDATE ON docs FOR EACH ROW EXECUTE FUNCTION behind()");
    }
    const std::string before = Read("old");
    const std::string row5 = before.substr(before.rfind("\n5,") + 2);  // after its id

    EXPECT_EQ(Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", "2"}),
              "rekeyed 6 rows of docs in batches of 2, 1 of them found by a final pass\n");
    EXPECT_EQ(Database().QueryText("SELECT COUNT(*) FROM docs WHERE id = 1"), "0");
    const std::string moved = Read("new");
    EXPECT_EQ(moved.substr(moved.find("\n0,") + 2, row5.size()), row5);
    Ok({"audit", "db", "docs", "--key", "new"});
    EXPECT_FALSE(ProgressTableExists());
}

// Another session holds row 3 with a write not yet committed: the batch waits
// for it at its lock, then reads the row as that write left it, rather than
// overwriting the write with what it read before.
TEST_P(ToolRekeyTest, PostgreSQLOnlyInBatchesAWriteInProgressIsWaitedForNotOverwritten) {
    Database().Exec("BEGIN");
    Database().Exec(
        "UPDATE docs SET \"TnENEA_secret\" = (SELECT \"TnENEA_secret\" FROM docs WHERE id = 1)"
        " WHERE id = 3");
    RunningTool run =
        Start({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--batch", "10"});
    EXPECT_TRUE(WaitsForTheTestsLock(run)) << "the rekey never waited for the row";
    Database().Exec("COMMIT");
    const ToolResult result = run.Wait();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnENEA_secret\" FROM docs WHERE id = 3", "--key", "new",
                  "--format", "csv"}),
              "TnENEA_secret\r\n秘密 1\r\n");
}

// BLOBs of 15 bytes, whose padding a wrong key passes once in 256 tries.
class ToolRekeyBlobTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("old");
        NewKey("new");
        Ok({"sql", "db", "CREATE TABLE files (id INTEGER PRIMARY KEY, \"TnENEA_file\" BLOB)"});
        Ok({"sql", "db", "INSERT INTO files (id) VALUES (1), (2), (3)"});
    }

    // Stores `bytes` under `key` in row `id`, again and again until `otherKey`
    // decrypts the stored BLOB too (to other bytes).
    void StoreDecryptingUnderBoth(int id, const std::string& bytes, const std::string& key,
                                  const std::string& otherKey) {
        veskdba::Connection connection({"SQLite", Database().DataSource()},
                                       CVeskDBAEncryptionKey(veskdba::ReadKeyFile(PathOf(key))));
        const CVeskDBAEncryptionKey other(veskdba::ReadKeyFile(PathOf(otherKey)));
        veskdba::Ref<CVeskDBABLOBData1> data(new CVeskDBABLOBData1());
        data->Copy(reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<unsigned long>(bytes.size()));
        connection.StartTransaction();  // no sync for the attempts that are undone
        for (int attempt = 0; attempt < 5000; ++attempt) {
            veskdba::Ref<CVeskDBARowset1> rowset = connection.OpenRowset(
                "SELECT * FROM files WHERE id = " + std::to_string(id), TARNDBA_UPDATABLE, "");
            ASSERT_TRUE(rowset->MoveNext() && rowset->SetBLOBColumn(2UL, data.get()) &&
                        rowset->Update());
            if (veskdba::BlobDecrypts(*veskdba::ViewWithKey(*rowset, other), 2UL)) {
                rowset = veskdba::Ref<CVeskDBARowset1>();
                connection.Commit();
                return;
            }
        }
        FAIL() << "no BLOB that both keys decrypt";
    }
    std::string Get(int id, const std::string& key) {
        std::filesystem::remove(PathOf("out"));
        Ok({"blob-get", "db", "files", "file", "id=" + std::to_string(id), "out", "--key", key});
        return ReadFile("out");
    }
};

// Written under the new key, and read under the old one by chance: moving it
// would turn it into noise. Its neighbours tell its key; a BLOB with none to
// tell fails the rekey.
TEST_F(ToolRekeyBlobTest, SQLiteOnlyABlobThatDecryptsUnderBothKeysTakesTheKeyOfTheValuesBefore) {
    for (const char* id : {"1", "2"}) {
        WriteFile(id, RandomBytes(1024, 40));
        Ok({"blob-put", "db", "files", "file", std::string("id=") + id, id, "--key", "new",
            "--allow-unproven-key"});
    }
    StoreDecryptingUnderBoth(3, "fifteen bytes!!", "new", "old");

    EXPECT_EQ(Ok({"rekey", "db", "files", "--old-key", "old", "--new-key", "new"}),
              "rekeyed 0 rows of files, left 3 already under the new key\n");
    EXPECT_EQ(Get(3, "new"), "fifteen bytes!!");

    Ok({"sql", "db", "DELETE FROM files WHERE id <> 3"});
    const ToolResult result = Run({"rekey", "db", "files", "--old-key", "old", "--new-key", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "row 1 (id = 3), column TnENEA_file decrypts under both keys"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "rolled back, nothing was changed")) << result.err;
    EXPECT_EQ(Get(3, "new"), "fifteen bytes!!");
}

INSTANTIATE_TEST_SUITE_P(Tables, ToolRekeyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithBlobs" : "WithoutBlobs";
                         });

}  // namespace
