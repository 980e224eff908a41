// encrypt and decrypt: a plain column becomes an encoded one, and back, while
// the application reads it under its plain name all along.
#include "ToolRunner.h"
#include "input/KeyFile.h"
#include "session/Connection.h"

namespace {

// Differs from the "秘密 N" texts of the set-up, so a row written behind the batches can be told
// from its earlier copy.
const char kBehind[] = "改訂";

// Five rows: texts (one NULL), BLOBs (one NULL, one empty) and a short
// column with a text too long for it once encrypted.
class ToolEncryptTest : public ToolTest {
  protected:
    // Tests encrypt under "key"; "other" is the key that must not fit. m_plain is taken last, once
    // every row and BLOB is in, as the tests compare the table with it.
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("key");
        NewKey("other");
        // The widths matter: note takes its 20 characters as plain text in VARCHAR(50) but has no
        // room for them once encrypted, while secret has room to spare with VARCHAR(200).
        Ok({"sql", "db",
            std::string("CREATE TABLE docs (id INTEGER PRIMARY KEY, title TEXT,"
                        " secret VARCHAR(200), note VARCHAR(50), file ") +
                testsupport::ForBackend("BLOB", "bytea") + ")"});
        // Row 3 gets no secret and row 4 no file, so both stay NULL. Row 2 alone has a note. The
        // files of rows 1, 2 and 3 have 1500, 3000 and 4500 bytes, and that of row 5 has none,
        // which keeps an empty BLOB apart from a NULL one.
        for (int id = 1; id <= 5; ++id) {
            const std::string row = std::to_string(id);
            std::vector<std::string> insert = {"insert", "db", "docs", "id=" + row,
                                               "title=文書" + row};
            if (id != 3) insert.push_back("secret=秘密 " + row);
            if (id == 2) insert.push_back("note=" + std::string(20, 'x'));
            Ok(insert);
            if (id == 4) continue;
            WriteFile("f" + row, RandomBytes(id == 5 ? 0 : 1500 * static_cast<size_t>(id), id));
            Ok({"blob-put", "db", "docs", "file", "id=" + row, "f" + row});
        }
        m_plain = Plain();
    }

    // The rows as the application reads them: each column by its plain name,
    // resolved by the library, a BLOB in hex.
    std::string AsTheApplicationReads(const std::string& key) {
        // An empty key name leaves the pair as constructed, for reading a table that has no
        // encrypted column.
        CVeskDBAEncryptionKey pair;
        if (!key.empty()) pair = CVeskDBAEncryptionKey(veskdba::ReadKeyFile(PathOf(key)));
        veskdba::Connection connection({Database().Provider(), Database().DataSource()}, pair);
        // SELECT * brings each column under whatever name it is stored by, and the fixed order by
        // id lets two readings be compared as strings.
        veskdba::Ref<CVeskDBARowset1> rowset =
            connection.OpenRowset("SELECT * FROM docs ORDER BY id", TARNDBA_READONLY, "");
        std::string rows;
        while (rowset->MoveNext() && !rowset->IsEOF()) {
            for (const char* name : {"id", "title", "secret", "note"}) {
                CString stored;
                CString value;
                int isNull = 0;
                // The plain name secret resolves to secret or to TnENEA_secret, depending on the
                // state of the table, and the value is then fetched by that stored name. These are
                // EXPECTs because an ASSERT can't be used in a function that returns a value.
                EXPECT_TRUE(rowset->ResolveColumnName(name, stored)) << name;
                EXPECT_TRUE(rowset->GetColumn(stored.GetString(), value, isNull)) << name;
                rows += (isNull ? std::string("NULL") : value.str()) + "|";
            }
            CString stored;
            veskdba::Ref<CVeskDBABLOBData1> blob;
            EXPECT_TRUE(rowset->ResolveColumnName("file", stored));
            EXPECT_TRUE(rowset->GetBLOBColumn(stored.GetString(), blob.Out()));
            // A NULL BLOB adds the word NULL and an empty one adds nothing, so rows 4 and 5 read
            // differently and a mix-up of the two would show.
            if (blob->IsNull()) rows += "NULL";
            for (unsigned long i = 0; !blob->IsNull() && i < blob->GetLength(); ++i) {
                // Two digits and the terminating zero.
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", blob->GetData()[i]);
                rows += hex;
            }
            rows += "\n";
        }
        return rows;
    }
    // The table as stored, by its stored names: for checks that nothing changed.
    std::string Plain() {
        // No key is given, so encoded values come out as they are stored. The CSV header also
        // carries the column names, so a renamed, added or moved column changes the result as well
        // as a changed value.
        return Ok(
            {"query", "db", "SELECT * FROM docs ORDER BY id", "--blobs", "hex", "--format", "csv"});
    }
    // Fails every write of row 5 with the database's own error.
    void StopAtRowFive() {
        // Both branches raise the same text, "stopped at row 5", which the tests look for in the
        // tool's error output on either database.
        if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
            Database().Exec(
                "CREATE TRIGGER stop BEFORE UPDATE ON docs WHEN NEW.id = 5"
                " BEGIN SELECT RAISE(ABORT, 'stopped at row 5'); END");
        } else {
            // PostgreSQL triggers call a function. RETURN NEW lets the updates of the other rows
            // through; returning NULL from a BEFORE trigger would skip them silently.
            Database().Exec(
                "CREATE FUNCTION stop() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                " IF NEW.id = 5 THEN RAISE EXCEPTION 'stopped at row 5'; END IF;"
                " RETURN NEW; END $$");
            // FOR EACH ROW is needed for NEW to hold the row; a statement trigger has none.
            Database().Exec(
                "CREATE TRIGGER stop BEFORE UPDATE ON docs FOR EACH ROW EXECUTE FUNCTION stop()");
        }
    }
    void LetRowFiveGo() {
        // On PostgreSQL, CASCADE takes the trigger along with its function. Both names are then
        // free, so a test can call StopAtRowFive again.
        Database().Exec(testsupport::ForBackend("DROP TRIGGER stop", "DROP FUNCTION stop CASCADE"));
    }

    std::string m_plain;  // the table as SetUp left it, as stored
};

// Each way: in one transaction, in batches of 2 (which end with a batch of
// one row), in batches of all the rows.
class ToolEncryptBatchTest : public ToolEncryptTest,
                             public testing::WithParamInterface<const char*> {
  protected:
    // An empty parameter stands for a run without --batch, so the arguments go back unchanged; "2"
    // appends --batch 2.
    std::vector<std::string> With(std::vector<std::string> arguments) const {
        if (*GetParam()) arguments.insert(arguments.end(), {"--batch", GetParam()});
        return arguments;
    }
    // The part of the tool's report that depends on the parameter: nothing without batches, " in
    // batches of 2" for "2".
    std::string How() const {
        return *GetParam() ? std::string(" in batches of ") + GetParam() : std::string();
    }
};

TEST_P(ToolEncryptBatchTest, TextsAndBlobsAreEncryptedAndTheApplicationReadsThemAsBefore) {
    // Read without a key while all columns are plain. The same string must come back with the key
    // after encryption and without it after decryption.
    const std::string before = AsTheApplicationReads("");
    EXPECT_EQ(Ok(With({"encrypt", "db", "docs", "secret", "--key", "key"})),
              "encrypted column secret of docs: 5 rows" + How() +
                  ", stored in TnENEA_secret from now on\n");
    EXPECT_EQ(
        Ok(With({"encrypt", "db", "docs", "file", "--key", "key"})),
        "encrypted column file of docs: 5 rows" + How() + ", stored in TnENEA_file from now on\n");
    EXPECT_EQ(AsTheApplicationReads("key"), before);
    EXPECT_FALSE(ProgressTableExists());

    // The stored names are quoted so that PostgreSQL keeps their capitals, and no key is given, so
    // the query shows what the table really holds.
    const std::string stored =
        Ok({"query", "db", "SELECT \"TnENEA_secret\" AS s, \"TnENEA_file\" AS f FROM docs",
            "--blobs", "hex", "--format", "csv"});
    EXPECT_FALSE(Contains(stored, "秘密")) << stored;
    EXPECT_FALSE(Contains(stored, ReadFile("f2").substr(0, 8))) << stored;
    // Reading under the wrong key has to end in an error, not in garbled text.
    const ToolResult wrongKey = Run({"query", "db", "SELECT * FROM docs", "--key", "other"});
    EXPECT_TRUE(Contains(wrongKey.err, "[EVA010]")) << wrongKey.err;

    // One column is named by its plain name and the next by its stored name: decrypt takes both,
    // and reports the plain one.
    EXPECT_EQ(
        Ok(With({"decrypt", "db", "docs", "secret", "--key", "key"})),
        "decrypted column secret of docs: 5 rows" + How() + ", stored in secret from now on\n");
    EXPECT_EQ(Ok(With({"decrypt", "db", "docs", "TnENEA_file", "--key", "key"})),
              "decrypted column file of docs: 5 rows" + How() + ", stored in file from now on\n");
    EXPECT_EQ(AsTheApplicationReads(""), before);
    // The columns are listed in the order of CREATE TABLE because batches add a new column and
    // drop the old one, which can leave SELECT * in another order than m_plain has.
    EXPECT_EQ(Ok({"query", "db", "SELECT id, title, secret, note, file FROM docs ORDER BY id",
                  "--blobs", "hex", "--format", "csv"}),
              m_plain);
    EXPECT_FALSE(ProgressTableExists());
}

// The keyless encodings, with the worked example: abc is 616263 in hex and
// YWJj in base64.
TEST_P(ToolEncryptBatchTest, HexAndBase64NeedNoKey) {
    Ok({"sql", "db", "UPDATE docs SET secret = 'abc' WHERE id = 1"});
    const std::string before = AsTheApplicationReads("");
    // Only the first pair spells out its type, which gives the list its element type. Each pass
    // ends with the column decrypted, so the second encoding starts from a plain column again.
    for (const auto& [encoding, stored] :
         {std::pair<std::string, std::string>{"16", "616263"}, {"64", "YWJj"}}) {
        SCOPED_TRACE(encoding);
        const std::string column = "TnEN" + encoding + "_secret";
        EXPECT_EQ(Ok(With({"encrypt", "db", "docs", "secret", "--encoding", encoding})),
                  "encrypted column secret of docs: 5 rows" + How() + ", stored in " + column +
                      " from now on\n");
        // Asks for the stored name directly, so the encoded text itself is compared: 616263 under
        // TnEN16_secret, YWJj under TnEN64_secret.
        EXPECT_EQ(Database().QueryText("SELECT \"" + column + "\" FROM docs WHERE id = 1"), stored);
        EXPECT_EQ(AsTheApplicationReads(""), before);
        // Neither a key nor the encoding is given: the stored column name carries the encoding.
        Ok(With({"decrypt", "db", "docs", "secret"}));
        EXPECT_EQ(AsTheApplicationReads(""), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ToolEncryptBatchTest, testing::Values("", "2", "5"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names can't be empty, so the empty parameter needs a name of
                             // its own; "2" becomes InBatchesOf2.
                             return *info.param ? std::string("InBatchesOf") + info.param
                                                : std::string("InOneTransaction");
                         });

// Nothing is written when a value, the column or the key does not allow it.
TEST_F(ToolEncryptTest, RefusesBeforeTheFirstWrite) {
    // Each table brings one obstacle. In twice, v and TnEN64_v both read as v. In taken, the name
    // that the encrypted column would get is in use.
    Ok({"sql", "db", "CREATE TABLE twice (id INTEGER PRIMARY KEY, v TEXT, \"TnEN64_v\" TEXT)"});
    Ok({"sql", "db", "CREATE TABLE taken (id INTEGER PRIMARY KEY, v TEXT, \"TnENEA_v\" TEXT)"});
    // The column w is encrypted from the start, so encrypting v has to use the key that w's values
    // are under.
    Ok({"sql", "db",
        "CREATE TABLE held (id INTEGER PRIMARY KEY, v TEXT, \"TnENEA_w\" VARCHAR(200))"});
    // A table keyed by a text, and on SQLite without a rowid, can be encrypted in one transaction
    // only.
    Ok({"sql", "db",
        testsupport::ForBackend("CREATE TABLE named (name TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID",
                                "CREATE TABLE named (name text PRIMARY KEY, v text)")});
    Ok({"insert", "db", "held", "id=1", "v=plain", "w=under key", "--key", "key"});
    Ok({"insert", "db", "held", "id=2", "w=under key", "--key", "key", "--allow-unproven-key"});
    // Read under the right key before and after the refusals, to show that neither v nor w of held
    // was touched.
    const std::vector<std::string> readHeld = {
        "query", "db", "SELECT * FROM held", "--format", "csv", "--key", "key"};
    const std::string others = Ok(readHeld);
    // The status is 2 where the command line itself is at fault, such as a missing --key or a
    // batch of 0, and 1 where the table, its values or the key stand in the way. The message is a
    // part of the error output, not the whole.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    // In the first case row 2's note of 20 bytes meets a limit of 15. Decrypting the plain column
    // secret without a key gives status 1, not 2: that the column is not encoded is told ahead of
    // the missing key.
    const Case cases[] = {
        {{"encrypt", "db", "docs", "note", "--key", "key"},
         1,
         "row 2 (id = 2), column note: its value of 20 bytes does not fit in TnENEA_note, "
         "which holds at most 15 bytes of text once encoded"},
        {{"encrypt", "db", "docs", "file", "--encoding", "64"},
         1,
         "column file of docs is a BLOB, which only TnENEA_ (--encoding EA) takes"},
        {{"encrypt", "db", "docs", "id", "--key", "key"}, 1, "is not of a character type"},
        {{"encrypt", "db", "docs", "secret"}, 2, "--key FILE is missing"},
        {{"encrypt", "db", "docs", "secret", "--key", "key", "--encoding", "32"},
         2,
         "--encoding takes EA, 64 or 16"},
        {{"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "0"}, 2, "--batch takes"},
        {{"encrypt", "db", "docs", "nothing", "--key", "key"}, 1, "docs has no column nothing"},
        {{"decrypt", "db", "docs", "secret"}, 1, "column secret of docs is not encoded"},
        {{"encrypt", "db", "twice", "v", "--key", "key"},
         1,
         "twice has the column TnEN64_v already, which reads as v too"},
        {{"encrypt", "db", "taken", "v", "--key", "key"},
         1,
         "taken has a column TnENEA_v already, and no record of a run that added it"},
        {{"encrypt", "db", "held", "v", "--key", "other"},
         1,
         "holds values that do not decrypt under --key"},
        {{"decrypt", "db", "held", "w", "--key", "other"},
         1,
         "holds values that do not decrypt under --key"},
        {{"decrypt", "db", "held", "w"}, 2, "--key FILE is missing"},
        {{"encrypt", "db", "named", "v", "--key", "key", "--batch", "10"},
         1,
         "encrypt it without --batch"},
    };
    for (const Case& refused : cases) {
        // The fourth argument is the column in every case, which tells the cases apart in a
        // failure.
        SCOPED_TRACE(refused.arguments[3]);
        const ToolResult result = Run(refused.arguments);
        EXPECT_EQ(result.status, refused.status) << result.err;
        EXPECT_TRUE(Contains(result.err, refused.message)) << result.err;
    }
    EXPECT_EQ(Plain(), m_plain);
    EXPECT_EQ(Ok(readHeld), others);
    EXPECT_FALSE(ProgressTableExists());
}

// A value under another key, which the key's proof passes over, stops the
// decryption at its row, in one transaction or in batches.
TEST_F(ToolEncryptTest, AValueThatDoesNotDecryptStopsTheDecryptionAtItsRow) {
    Ok({"encrypt", "db", "docs", "secret", "--key", "key"});
    // Moves the old row 5 out of the way, so that the row under the other key takes its place with
    // a good row after it. In batches of 2, rows 1 to 4 fill two batches before the bad value is
    // met.
    Ok({"sql", "db", "UPDATE docs SET id = 9 WHERE id = 5"});
    Ok({"insert", "db", "docs", "id=5", "secret=別の鍵", "--key", "other", "--allow-new-key"});
    // Reads the encrypted column without a key, so equal results mean that the very same encoded
    // texts are still there.
    const auto asStored = [&] {
        return Ok({"query", "db", "SELECT id, \"TnENEA_secret\" AS s FROM docs ORDER BY id",
                   "--format", "csv"});
    };
    const std::string stored = asStored();
    for (const char* batch : {"", "2"}) {
        SCOPED_TRACE(batch);
        std::vector<std::string> decrypt = {"decrypt", "db", "docs", "secret", "--key", "key"};
        if (*batch) decrypt.insert(decrypt.end(), {"--batch", batch});
        const ToolResult result = Run(decrypt);
        EXPECT_EQ(result.status, 1);
        // The message gives the row by its key and the column by its stored name.
        EXPECT_TRUE(Contains(result.err, "(id = 5), column TnENEA_secret")) << result.err;
        EXPECT_TRUE(Contains(result.err, "[EVA010]")) << result.err;
        EXPECT_EQ(asStored(), stored);
    }
}

// An encoded column reads an empty text as NULL.
TEST_F(ToolEncryptTest, AnEmptyTextIsRefusedUnlessItMayBecomeNull) {
    Ok({"sql", "db", "UPDATE docs SET secret = '' WHERE id = 4"});
    // Taken anew because m_plain still has the old secret of row 4.
    const std::string stored = Plain();
    const ToolResult refused = Run({"encrypt", "db", "docs", "secret", "--key", "key"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "(id = 4), column secret holds an empty text"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--empty-as-null")) << refused.err;
    EXPECT_EQ(Plain(), stored);

    Ok({"encrypt", "db", "docs", "secret", "--key", "key", "--empty-as-null"});
    // After the header comes one empty line: query writes NULL as a bare empty field, whereas an
    // empty text would be written as a pair of quotes.
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnENEA_secret\" FROM docs WHERE id = 4", "--key", "key",
                  "--format", "csv"}),
              "TnENEA_secret\r\n\r\n");
}

// A batch that fails keeps those before it; writes behind the batches, to a
// row done and a row before the first, are found by the check at the end;
// the same command goes on, with or without batches.
TEST_F(ToolEncryptTest, AnInterruptedRunGoesOnAndTheCheckCopiesWhatWasWrittenBehind) {
    // Both passes are interrupted in batches of 2; the flag only decides how the run is resumed.
    for (const bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batched" : "in one transaction");
        StopAtRowFive();
        // The batches are rows 1 and 2, rows 3 and 4, then row 5 alone, so two are committed when
        // the trigger fires. Row 3 counts although its secret is NULL.
        const ToolResult stopped =
            Run({"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "2"});
        EXPECT_EQ(stopped.status, 1);
        EXPECT_TRUE(Contains(stopped.err, "stopped at row 5")) << stopped.err;
        EXPECT_TRUE(Contains(stopped.err,
                             "rolled back this batch: the 4 rows before it are copied, and the "
                             "same command with --batch goes on after them"))
            << stopped.err;
        EXPECT_TRUE(ProgressTableExists());
        // Going on under another key would leave one column with values under two keys. Even
        // --allow-new-key doesn't permit that while a run is under way.
        const ToolResult otherKey = Run({"encrypt", "db", "docs", "secret", "--key", "other",
                                         "--batch", "2", "--allow-new-key"});
        EXPECT_EQ(otherKey.status, 1);
        EXPECT_TRUE(Contains(otherKey.err,
                             "column secret of docs has an encryption under way from no key to "
                             "key id"))
            << otherKey.err;
        LetRowFiveGo();

        // Row 1 is copied already and row 0 sorts before it, so a run that goes on after row 4
        // passes neither of them.
        Ok({"sql", "db", std::string("UPDATE docs SET secret = '") + kBehind + "' WHERE id = 1"});
        Ok({"insert", "db", "docs", "id=0", "title=前", std::string("secret=") + kBehind});
        // Read only after both writes, so the comparison below fails if an old copy of row 1
        // survives or row 0 is missed.
        const std::string before = AsTheApplicationReads("");
        std::vector<std::string> resume = {"encrypt", "db", "docs", "secret", "--key", "key"};
        if (batched) resume.insert(resume.end(), {"--batch", "2"});
        // In batches only row 5 is left, 4 rows were done earlier, and the check copies rows 0 and
        // 1 again. One transaction starts over instead and counts all 6 rows.
        EXPECT_EQ(Ok(resume),
                  batched ? "encrypted column secret of docs: 1 row in batches of 2, stored in "
                            "TnENEA_secret from now on, after 4 that an earlier run did, 2 "
                            "copied again by the final check\n"
                          : "encrypted column secret of docs: 6 rows, stored in TnENEA_secret "
                            "from now on\n");
        EXPECT_EQ(AsTheApplicationReads("key"), before);
        EXPECT_FALSE(ProgressTableExists());
        // Back to a plain column and five rows, so that the next pass can interrupt an encryption
        // again.
        Ok({"decrypt", "db", "docs", "secret", "--key", "key"});
        Ok({"sql", "db", "DELETE FROM docs WHERE id = 0"});
    }
}

// A view of the column keeps the batches from dropping it: the last
// transaction fails alone, and the same command goes on once the view is
// gone. In one transaction the column is renamed, which the view follows.
TEST_F(ToolEncryptTest, AColumnThatAViewUsesIsRenamedInOneTransactionAndKeptFromBatches) {
    const std::string before = AsTheApplicationReads("");
    Ok({"sql", "db", "CREATE VIEW titles AS SELECT id, secret FROM docs"});
    // Rows 1 to 4 are committed in two batches. Row 5 shares its transaction with the dropping of
    // the old column, so the view's objection undoes its copy too, and the next run reports 1 row
    // after 4.
    const ToolResult stopped =
        Run({"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "2"});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_TRUE(Contains(stopped.err, "cannot drop the column secret of docs")) << stopped.err;
    EXPECT_TRUE(Contains(stopped.err, "the 4 rows before it are copied")) << stopped.err;
    // The plain column is still in place and still the one that the plain name resolves to, so the
    // application needs no key yet.
    EXPECT_EQ(AsTheApplicationReads(""), before);
    Ok({"sql", "db", "DROP VIEW titles"});
    EXPECT_EQ(Ok({"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "2"}),
              "encrypted column secret of docs: 1 row in batches of 2, stored in TnENEA_secret "
              "from now on, after 4 that an earlier run did\n");
    EXPECT_EQ(AsTheApplicationReads("key"), before);

    Ok({"sql", "db", "CREATE VIEW files AS SELECT id, file FROM docs"});
    Ok({"encrypt", "db", "docs", "file", "--key", "key"});
    EXPECT_EQ(AsTheApplicationReads("key"), before);
    // The view was made on the plain file column; that it still answers with 5 rows shows that it
    // followed the rename.
    EXPECT_EQ(Ok({"query", "db", "SELECT COUNT(*) AS n FROM files", "--format", "csv"}),
              "n\r\n5\r\n");
}

// Texts go through the library's cursor and BLOBs through its streams, in
// pieces: neither way holds a whole large value.
TEST_F(ToolEncryptTest, LargeBlobsMoveInBoundedMemory) {
    // 32 << 20 is 33554432 bytes, or 32768 KiB after the shift by 10 below.
    const size_t size = 32 << 20;
    StoreLargeBlob(size, "key");
    // Decrypt comes first because the BLOB is stored under the key; encrypt then puts it back,
    // ready for the final reading with that key.
    for (const char* command : {"decrypt", "encrypt"}) {
        // Where the peak can't be reset, the memory limit is not checked, but the commands and the
        // final comparison still are.
        const bool measured = ResetPeakResidentMemory();
        const ToolResult result = Run({command, "db", "large", "doc", "--key", "key"});
        EXPECT_EQ(result.status, 0) << result.err;
        if (measured) {
            // The peak of the whole process has to stay below the size of the one value, which a
            // run that held it whole could not do.
            EXPECT_LT(result.maxResidentKiB, static_cast<long>(size >> 10)) << command;
        }
    }
    Ok({"blob-get", "db", "large", "doc", "id=1", "back.bin", "--key", "key"});
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two values of 32 MiB.
    EXPECT_TRUE(ReadFile("back.bin") == ReadFile("large.bin"));
}

TEST_F(ToolEncryptTest, ShowsProgressOnATerminal) {
    // The bar goes to the error output, and its count has to reach the total across all three
    // batches.
    const ToolResult result =
        RunOnTerminal({"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "5/5 rows")) << result.err;
    EXPECT_TRUE(Contains(result.err, "rows/s")) << result.err;
}

// Another session holds row 5 with a write not yet committed: the batch of
// an interrupted run that goes on waits at its lock, and is killed there.
// The next run goes on after the batches before it.
TEST_F(ToolEncryptTest, PostgreSQLOnlyARunKilledWhileItWaitsGoesOnAfterItsLastCommit) {
    const std::string before = AsTheApplicationReads("");
    // The trigger leaves a run with rows 1 to 4 committed. It has to be gone before the next run,
    // so that the lock is the only thing left to stop row 5.
    StopAtRowFive();
    EXPECT_EQ(Run({"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "2"}).status, 1);
    LetRowFiveGo();
    Database().Exec("BEGIN");
    // Setting the title to itself changes no value but locks the row until COMMIT.
    Database().Exec("UPDATE docs SET title = title WHERE id = 5");
    RunningTool run = Start({"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "2"});
    // An ASSERT, since killing a run that isn't waiting at the lock would prove nothing about an
    // open batch.
    ASSERT_TRUE(WaitsForTheTestsLock(run)) << "the encrypt never waited for the row";
    // The kill comes before the COMMIT: releasing the lock first would let the run finish its
    // batch.
    run.Kill();
    run.Wait();
    Database().Exec("COMMIT");
    EXPECT_EQ(AsTheApplicationReads(""), before);
    EXPECT_TRUE(ProgressTableExists());

    // Still 4 rows from earlier runs: the killed run added nothing to them.
    EXPECT_EQ(Ok({"encrypt", "db", "docs", "secret", "--key", "key", "--batch", "2"}),
              "encrypted column secret of docs: 1 row in batches of 2, stored in TnENEA_secret "
              "from now on, after 4 that an earlier run did\n");
    EXPECT_EQ(AsTheApplicationReads("key"), before);
}

}  // namespace
