// audit: what the encoded columns of a table hold, and under which of the
// keys given their values can be read.
#include <cstdio>
#include <filesystem>
#include <map>

#include "ToolRunner.h"
#include "input/KeyFile.h"

namespace {

// Keys whose ids differ, so that the counts by key id keep apart.
class ToolAuditTest : public ToolTest {
  protected:
    // Makes three key files and records the id of each. A key whose id an earlier one already has
    // is deleted and made anew until the ids differ.
    void SetUp() override {
        ToolTest::SetUp();
        for (const char* name : {"old", "new", "third"}) {
            do {
                std::filesystem::remove(PathOf(name));
                NewKey(name);
            } while (IdTaken(name));
            // Recorded only after the loop: IdTaken() would otherwise find the key's own id and
            // the loop would not end.
            m_ids[name] = Id(name);
        }
    }

    // Reads the key file on each call and gives its id as two lower-case hex digits, the form in
    // which audit prints it. The buffer has room for these and the terminator.
    std::string Id(const std::string& key) const {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x",
                      TarnBpEncryptionKeyId(veskdba::ReadKeyFile(PathOf(key))));
        return hex;
    }
    bool IdTaken(const std::string& key) const {
        for (const auto& [name, id] : m_ids) {
            if (id == Id(key)) return true;
        }
        return false;
    }

    // Six rows: under the old key, the new one and a third, and values that
    // no key reads; a BLOB stored without a key, and one whose frame is
    // damaged. TnENEA_n is numeric, which the library does not encrypt.
    void CreateDocs() {
        // The encoded names are quoted because PostgreSQL would fold them to lower case. The
        // commands below name the same columns without their prefix: secret, note, code, file.
        Ok({"sql", "db",
            std::string("CREATE TABLE docs (id INTEGER PRIMARY KEY,"
                        " \"TnENEA_secret\" VARCHAR(200), \"TnEN64_note\" VARCHAR(200),"
                        " \"TnEN16_code\" VARCHAR(100), \"TnENEA_file\" ") +
                testsupport::ForBackend("BLOB", "bytea") + ", \"TnENEA_n\" NUMERIC)"});
        for (const char* id : {"1", "2", "3"}) {
            Ok({"insert", "db", "docs", std::string("id=") + id, "secret=秘密", "note=メモ",
                "code=A-1", "--key", "old", "--allow-unproven-key"});
        }
        // Rows 4 and 5 set only the secret, so note and code are NULL there.
        Ok({"insert", "db", "docs", "id=4", "secret=新", "--key", "new", "--allow-new-key"});
        Ok({"insert", "db", "docs", "id=5", "secret=別", "--key", "third", "--allow-new-key"});
        // Written as plain SQL, which encodes nothing: the three values are malformed for their
        // columns' encodings.
        Ok({"sql", "db",
            "INSERT INTO docs (id, \"TnENEA_secret\", \"TnEN64_note\", \"TnEN16_code\")"
            " VALUES (6, 'plain', '!!!', 'zz')"});
        WriteFile("f", RandomBytes(2000, 1));
        // The file column ends up with row 1 under old, row 2 under new, row 3 stored without a
        // key, row 4 damaged, and rows 5 and 6 NULL.
        Ok({"blob-put", "db", "docs", "file", "id=1", "f", "--key", "old"});
        Ok({"blob-put", "db", "docs", "file", "id=2", "f", "--key", "new", "--allow-new-key"});
        const std::string damaged = "01000000FF" + std::string(64, '0');
        // The two databases write binary literals differently: X'...' in SQLite, decode(...,
        // 'hex') in PostgreSQL.
        Ok({"sql", "db",
            std::string("UPDATE docs SET \"TnENEA_file\" = ") +
                (testsupport::CurrentBackend() == testsupport::Backend::kSQLite
                     ? "X'0200000003414243' WHERE id = 3"
                     : "decode('0200000003414243', 'hex') WHERE id = 3")});
        Ok({"sql", "db",
            std::string("UPDATE docs SET \"TnENEA_file\" = ") +
                (testsupport::CurrentBackend() == testsupport::Backend::kSQLite
                     ? "X'" + damaged + "'"
                     : "decode('" + damaged + "', 'hex')") +
                " WHERE id = 4"});
    }

    std::map<std::string, std::string> m_ids;  // of each key file
};

TEST_F(ToolAuditTest, CountsEachEncodedColumnByKeyAndFailsForValuesNoKeyReads) {
    CreateDocs();
    // The key third is left out on purpose, so that row 5 has a well-formed value that neither key
    // reads.
    const ToolResult result =
        Run({"audit", "db", "docs", "--key", "old", "--key", "new", "--format", "json"});
    EXPECT_EQ(result.status, 1);
    // The 5 are two secrets (row 5 under third, row 6 malformed), one note, one code and the
    // damaged BLOB. The BLOB stored without a key is counted apart, as unencrypted.
    EXPECT_TRUE(Contains(result.err, "5 values of docs are readable under none of the keys given"))
        << result.err;

    // Key ids are random, so their order in the report is not known beforehand. The map sorts them
    // as the report does, and the distinct ids from SetUp() keep its three entries from merging.
    // The counts 3, 1 and 1 add up with the one malformed value to the 6 values of the column.
    std::map<std::string, int> byId = {{m_ids["old"], 3}, {m_ids["new"], 1}, {m_ids["third"], 1}};
    std::string keyIds;
    for (const auto& [id, count] : byId) {
        keyIds += (keyIds.empty() ? "\"" : ",\"") + id + "\":" + std::to_string(count);
    }
    // under_key follows the order of the --key options: [3,1] means three values under old and one
    // under new.
    EXPECT_EQ(
        result.out,
        "{\"table\":\"docs\",\"rows\":6,\"keys\":[{\"file\":\"old\",\"id\":\"" + m_ids["old"] +
            "\"},{\"file\":\"new\",\"id\":\"" + m_ids["new"] +
            "\"}],\"columns\":[\n"
            "{\"name\":\"TnENEA_secret\",\"encoding\":\"encrypted\",\"type\":\"text\",\"null\":0,"
            "\"values\":6,\"unreadable\":2,\"malformed\":1,\"key_ids\":{" +
            keyIds +
            "},\"under_key\":[3,1]},\n"
            "{\"name\":\"TnEN64_note\",\"encoding\":\"base64\",\"type\":\"text\",\"null\":2,"
            "\"values\":4,\"unreadable\":1,\"malformed\":1},\n"
            "{\"name\":\"TnEN16_code\",\"encoding\":\"hex\",\"type\":\"text\",\"null\":2,"
            "\"values\":4,\"unreadable\":1,\"malformed\":1},\n"
            "{\"name\":\"TnENEA_file\",\"encoding\":\"encrypted\",\"type\":\"blob\",\"null\":2,"
            "\"values\":4,\"unreadable\":1,\"unencrypted\":1,\"empty\":0,\"under_key\":[1,1]}\n"
            "],\"clear_columns\":[{\"name\":\"TnENEA_n\",\"reason\":\"its name asks for "
            "encryption, which only a character type or a BLOB takes\"}],\"unreadable\":5}\n");

    // Without the rows that no key reads, and with every key, only the BLOB
    // stored without a key is left, unencrypted data in an encrypted column.
    Ok({"sql", "db", "DELETE FROM docs WHERE id >= 4"});
    const ToolResult clear = Run({"audit", "db", "docs", "--key", "old", "--key", "new"});
    EXPECT_EQ(clear.status, 1);
    EXPECT_EQ(clear.err,
              "veskdba: 1 BLOB of docs is stored without a key in an encrypted column, "
              "unencrypted (rekey encrypts it under its new key)\n");
    // Without keys the three secrets and the BLOBs of rows 1 and 2 are unreadable, which makes 5.
    // The base64 and hex columns need no key, and the BLOB of row 3 is not encrypted.
    const ToolResult keyless = Run({"audit", "db", "docs"});
    EXPECT_EQ(keyless.status, 1);
    EXPECT_TRUE(Contains(keyless.err,
                         "5 values of docs are readable under none of the keys "
                         "given (give them with --key FILE)"))
        << keyless.err;
}

// PostgreSQL pads a char(n) with blanks, which are no part of its value:
// every command reads the encoded values without them, the key check of a
// second insert and rekey, batched or not, included.
TEST_F(ToolAuditTest, EncodedCharColumnsWorkOnEveryPath) {
    Ok({"sql", "db",
        "CREATE TABLE fixed (id INTEGER PRIMARY KEY, \"TnENEA_s\" CHAR(60),"
        " \"TnEN64_b\" CHAR(20), \"TnEN16_h\" CHAR(20))"});
    for (const char* id : {"1", "2"}) {
        Ok({"insert", "db", "fixed", std::string("id=") + id, "s=秘密", "b=メモ", "h=A-1", "--key",
            "old", "--allow-unproven-key"});
    }
    // Both rows hold the same values, so the result does not depend on their order. The fields end
    // without blanks, although CHAR columns are wider than the values.
    const std::string rows = "TnENEA_s,TnEN64_b,TnEN16_h\r\n秘密,メモ,A-1\r\n秘密,メモ,A-1\r\n";
    const std::string select = "SELECT \"TnENEA_s\", \"TnEN64_b\", \"TnEN16_h\" FROM fixed";
    EXPECT_EQ(Ok({"query", "db", select, "--key", "old", "--format", "csv"}), rows);
    Ok({"audit", "db", "fixed", "--key", "old"});
    Ok({"rekey", "db", "fixed", "--old-key", "old", "--new-key", "new"});
    Ok({"audit", "db", "fixed", "--key", "new"});
    // With two rows, a batch of 1 makes the rekey go through more than one batch.
    Ok({"rekey", "db", "fixed", "--old-key", "new", "--new-key", "third", "--batch", "1"});
    EXPECT_EQ(Ok({"query", "db", select, "--key", "third", "--format", "csv"}), rows);
    // The rows are under third by now, so the key check has to accept it without --allow-new-key,
    // reading padded values to do so.
    Ok({"insert", "db", "fixed", "id=3", "s=x", "--key", "third"});
}

TEST_F(ToolAuditTest, WritesAReportForTheReader) {
    Ok({"sql", "db",
        "CREATE TABLE small (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(200),"
        " \"TnEN16_code\" VARCHAR(40))"});
    Ok({"insert", "db", "small", "id=1", "secret=一", "code=x", "--key", "old"});
    Ok({"insert", "db", "small", "id=2", "secret=二", "--key", "old", "--allow-unproven-key"});
    // A key that reads nothing is no failure as long as another one reads each value, so the
    // command succeeds with new at 0. The second row has no code, which gives the NULL of the hex
    // column.
    EXPECT_EQ(Ok({"audit", "db", "small", "--key", "old", "--key", "new"}),
              "Table small: 2 rows, 2 encoded columns\n"
              "Keys: old (key id " +
                  m_ids["old"] + "), new (key id " + m_ids["new"] +
                  ")\n"
                  "\n"
                  "TnENEA_secret, encrypted text:\n"
                  "  NULL                   0\n"
                  "  values                 2\n"
                  "  key id " +
                  m_ids["old"] +
                  " (old)        2\n"
                  "  no key id (malformed)  0\n"
                  "  decrypt under old      2\n"
                  "  decrypt under new      0\n"
                  "  decrypt under none     0\n"
                  "\n"
                  "TnEN16_code, hex text:\n"
                  "  NULL       1\n"
                  "  values     1\n"
                  "  decode     1\n"
                  "  malformed  0\n");
}

// The BLOB is decrypted under each key as it is read, never held whole.
TEST_F(ToolAuditTest, ReadsLargeBlobsInBoundedMemory) {
    // 32 MiB, well above what a run needs that reads the BLOB in pieces.
    const size_t size = 32 << 20;
    StoreLargeBlob(size, "old");
    // Reset after the BLOB is stored, so that the memory used for storing it does not count
    // towards the peak of the audit.
    const bool measured = ResetPeakResidentMemory();
    // The key that does not fit comes first, so under_key has to be [0,1].
    const ToolResult result =
        Run({"audit", "db", "large", "--key", "new", "--key", "old", "--format", "json"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "\"unencrypted\":0,\"empty\":0,\"under_key\":[0,1]"))
        << result.out;
    if (measured) {
        // size >> 10 is the BLOB's size in KiB, 32768: a run that held it whole would go past this
        // limit. Where the peak cannot be reset, the check is skipped.
        EXPECT_LT(result.maxResidentKiB, static_cast<long>(size >> 10));
    }
}

TEST_F(ToolAuditTest, ShowsProgressOnATerminalAndRefusesBadCommandLines) {
    CreateDocs();
    const ToolResult result = RunOnTerminal({"audit", "db", "docs", "--key", "old"});
    // Under old alone some values stay unreadable, hence status 1; the progress still runs to the
    // last row.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "6/6 rows")) << result.err;
    EXPECT_TRUE(Contains(result.err, "rows/s")) << result.err;
    // Status 2 stands for a command line that is refused: no table, a format audit does not offer,
    // or an option given twice. A table that does not exist is found only at the database and
    // gives status 1.
    EXPECT_EQ(Run({"audit", "db"}).status, 2);
    EXPECT_EQ(Run({"audit", "db", "docs", "--format", "csv"}).status, 2);
    EXPECT_EQ(Run({"audit", "db", "docs", "--format", "table", "--format", "json"}).status, 2);
    const ToolResult missing = Run({"audit", "db", "nosuch"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "nosuch")) << missing.err;
}

}  // namespace
