// blob-put and blob-get: files in and out of plain and encrypted BLOB columns.
#include <sys/stat.h>

#include <filesystem>

#include "ToolRunner.h"

namespace {

// Fixture for the BLOB tests: they run the tool's commands on one small table and compare exit
// status, messages and files. Stored bytes are checked through a query under an alias without a
// prefix, which shows a column undecoded.
class ToolBlobTest : public ToolTest {
  protected:
    // Leaves a key file k, a table of two rows whose BLOBs are both NULL, and in.bin. Tests rely
    // on that state: blob-put fills rows that exist, and several tests end by counting two rows to
    // prove that nothing was added.
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("k");
        const std::string blob = testsupport::ForBackend("BLOB", "bytea");
        // The mixed-case name is quoted because PostgreSQL folds unquoted names to lower case,
        // which would lose the prefix that marks the column as encrypted.
        Ok({"sql", "db",
            "CREATE TABLE files (id INTEGER PRIMARY KEY, raw " + blob + ", \"TnENEA_doc\" " + blob +
                ")"});
        Ok({"sql", "db", "INSERT INTO files (id) VALUES (1), (2)"});
        // 3000 bytes: two full cipher chunks and a tail.
        WriteFile("in.bin", RandomBytes(3000, 7));
    }
};

// Writes through the short name doc and reads through the full name TnENEA_doc, so both spellings
// must lead to the same column.
TEST_F(ToolBlobTest, EncryptedColumnRoundTripsAndStoresNoPlainBytes) {
    Ok({"blob-put", "db", "files", "doc", "id=2", "in.bin", "--key", "k"});
    Ok({"blob-get", "db", "files", "TnENEA_doc", "id=2", "out.bin", "--key", "k"});
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
    struct stat status;
    ASSERT_EQ(stat(PathOf("out.bin").c_str(), &status), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone,
    // since out.bin holds decrypted content.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Stored: the framed format (type 1, length 3000), not the file's bytes.
    const std::string stored =
        Ok({"query", "db", "SELECT \"TnENEA_doc\" AS s FROM files WHERE id = 2", "--blobs", "hex",
            "--format", "csv"});
    // The 13 characters are the header s, CR LF and ten hex digits: 01 for the type, then
    // 00000bb8, which is 3000 as a four-byte big-endian number. The alias s keeps the tool from
    // decrypting the value.
    EXPECT_EQ(stored.substr(0, 13), "s\r\n0100000bb8") << stored;
    // Without --blobs a BLOB is shown by its size. The size is that of the plain file, 3000, not
    // of the longer stored value.
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnENEA_doc\" FROM files WHERE id = 2", "--key", "k",
                  "--format", "csv"}),
              "TnENEA_doc\r\n[BLOB 3000 bytes]\r\n");
}

TEST_F(ToolBlobTest, PlainColumnStoresTheFileAsItIs) {
    Ok({"blob-put", "db", "files", "raw", "id=1", "in.bin"});
    Ok({"blob-get", "db", "files", "raw", "id=1", "out.bin"});
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
    // Hex of an unencrypted BLOB needs no key, and the JSON form gives the byte count beside the
    // digits. The count equals the file's length, so no frame was added.
    const std::string stored = Ok({"query", "db", "SELECT raw FROM files WHERE id = 1", "--blobs",
                                   "hex", "--format", "json"});
    EXPECT_TRUE(Contains(stored, "{\"bytes\":3000,\"hex\":\"")) << stored.substr(0, 80);
}

// One stored value is tried with a wrong key, then with none, for reading, writing and querying.
// The two failures have different messages, so a user can tell a forgotten option from the wrong
// file.
TEST_F(ToolBlobTest, WrongOrMissingKeyFailsAndWritesNoFile) {
    Ok({"blob-put", "db", "files", "doc", "id=1", "in.bin", "--key", "k"});
    NewKey("wrong");
    ToolResult result =
        Run({"blob-get", "db", "files", "doc", "id=1", "out.bin", "--key", "wrong"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err,
                         "cannot decrypt files.doc of row with id = 1: it was stored "
                         "under another key, or the stored value is damaged"))
        << result.err;
    // The wrong key shows up during decryption, after the command has started, so the absence of
    // out.bin has to be checked apart from the exit status.
    EXPECT_FALSE(Exists("out.bin"));

    result = Run({"blob-get", "db", "files", "doc", "id=1", "out.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "is encrypted: give its key")) << result.err;
    EXPECT_FALSE(Exists("out.bin"));

    // Writing without a key must fail too: storing the file as it is would put plain bytes into a
    // column whose name promises encryption.
    result = Run({"blob-put", "db", "files", "doc", "id=1", "in.bin"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "is encrypted: give its key")) << result.err;

    // The bytes need the key, the size, which the stored frame carries, does not.
    const std::string select = "SELECT \"TnENEA_doc\" FROM files WHERE id = 1";
    // The same SELECT is run twice without a key. Asking for hex needs decryption and fails, while
    // the size display below succeeds.
    result = Run({"query", "db", select, "--blobs", "hex"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "column TnENEA_doc is encrypted: give its key")) << result.err;
    EXPECT_EQ(Ok({"query", "db", select, "--format", "csv"}),
              "TnENEA_doc\r\n[BLOB 3000 bytes]\r\n");
}

// An output file that cannot be written is reported as such, not as a value
// that does not decrypt, and leaves no file behind, partial or reserved.
TEST_F(ToolBlobTest, AnOutputFileThatCannotBeWrittenIsReportedAndRemoved) {
    Ok({"blob-put", "db", "files", "doc", "id=1", "in.bin", "--key", "k"});
    Ok({"blob-put", "db", "files", "raw", "id=2", "in.bin"});
    // Both read paths are covered, the decrypting one and the plain one, because a failed write
    // must be told apart from a failed decryption in each.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"blob-get", "db", "files", "doc", "id=1", "out.bin", "--key",
                                   "k"},
          std::vector<std::string>{"blob-get", "db", "files", "raw", "id=2", "out.bin"}}) {
        // The limit of 1000 lies below the 3000 bytes to be written, so the output cannot be
        // completed. "File too large" is the system's text for EFBIG.
        const ToolResult result = Start(command, 1000).Wait();
        EXPECT_EQ(result.status, 1) << command[3];
        EXPECT_TRUE(Contains(result.err, "cannot write out.bin: File too large; no file was left"))
            << result.err;
        // The whole directory is searched, since a leftover could bear a temporary name. With
        // position 0, rfind matches at the start of the name alone, so in.bin and the database do
        // not count.
        for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.rfind("out", 0) != 0 && name.rfind(".partial", 0) != 0) << name;
        }
    }
    // The same name must work afterwards. As blob-get refuses an existing output file, anything
    // left by the failed runs would make this call fail.
    Ok({"blob-get", "db", "files", "doc", "id=1", "out.bin", "--key", "k"});
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
}

// A file of /proc tells a size of 0 and reads non-empty: blob-put and insert
// refuse it and keep what was stored.
TEST_F(ToolBlobTest, AFileWhoseSizeIsNotItsLengthIsRefusedAndNothingChanges) {
    Ok({"blob-put", "db", "files", "doc", "id=1", "in.bin", "--key", "k"});
    Ok({"blob-put", "db", "files", "raw", "id=1", "in.bin"});
    // Both commands and both column kinds are tried, as each combination could store a short or
    // empty value if it trusted the reported size of 0.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"blob-put", "db", "files", "doc", "id=1", "/proc/self/status"},
          std::vector<std::string>{"blob-put", "db", "files", "raw", "id=1", "/proc/self/status"},
          std::vector<std::string>{"insert", "db", "files", "id=3", "raw=@/proc/self/status"},
          std::vector<std::string>{"insert", "db", "files", "id=3", "doc=@/proc/self/status"}}) {
        std::vector<std::string> arguments = command;
        // The key options go to all four commands, so a missing key cannot be the reason for the
        // refusal on doc, and the plain column has to accept them as well.
        arguments.insert(arguments.end(), {"--key", "k", "--allow-unproven-key"});
        const ToolResult result = Run(arguments);
        EXPECT_EQ(result.status, 1) << command[0] << " " << command[3];
        EXPECT_TRUE(Contains(result.err, "cannot store /proc/self/status in ")) << result.err;
        EXPECT_TRUE(Contains(result.err, "it holds more or fewer bytes than its size of 0 tells"))
            << result.err;
    }
    // Row 1 must still give back the 3000 bytes stored at the start: a refused blob-put may
    // neither empty nor truncate the old value.
    for (const char* column : {"doc", "raw"}) {
        Ok({"blob-get", "db", "files", column, "id=1", "out.bin", "--key", "k"});
        EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin")) << column;
        // Removed between the rounds because blob-get does not overwrite, and the second column
        // would otherwise fail on the first one's output.
        std::filesystem::remove(PathOf("out.bin"));
    }
    EXPECT_EQ(Ok({"query", "db", "SELECT count(*) AS n FROM files", "--format", "csv"}),
              "n\r\n2\r\n");
}

// The limit holds for the stored length, which is checked before a byte is
// read: sparse files just beyond it cost nothing. Encrypted, the file must be
// smaller by its frame and padding.
TEST_F(ToolBlobTest, AFileBeyondTheDatabasesLimitIsRefusedWithTheLimit) {
    // The backends differ in their largest value, and encryption lowers what a file may have: on
    // SQLite 1000000000 falls to 999023405, which leaves 976595 bytes for the overhead.
    const bool sqlite = testsupport::CurrentBackend() == testsupport::Backend::kSQLite;
    const std::string limit = sqlite ? "1000000000" : "1073741819";
    const unsigned long long largestEncrypted = sqlite ? 999023405 : 1072693216;
    // Each size is exactly one byte over its limit, such as 1000000001 for raw on SQLite, so an
    // off-by-one in the check shows. The messages must name both the limit and the actual size.
    const struct {
        const char* column;
        unsigned long long size;
        std::string message;
    } cases[] = {
        {"raw", std::stoull(limit) + 1,
         "it has " + std::to_string(std::stoull(limit) + 1) +
             " bytes, and the database takes at most " + limit + " a value"},
        {"doc", largestEncrypted + 1,
         "encrypted, a file may have at most " + std::to_string(largestEncrypted) +
             " bytes here (the database takes " + limit + " a value), and it has " +
             std::to_string(largestEncrypted + 1)},
    };
    for (const auto& c : cases) {
        WriteFile("big.bin", "");
        // Growing an empty file sets its length without writing data, so a gigabyte case takes
        // almost no disk space or time.
        std::filesystem::resize_file(PathOf("big.bin"), c.size);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"blob-put", "db", "files", c.column, "id=1", "big.bin"},
              std::vector<std::string>{"insert", "db", "files", "id=3",
                                       std::string(c.column) + "=@big.bin"}}) {
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.end(), {"--key", "k"});
            const ToolResult result = Run(arguments);
            EXPECT_EQ(result.status, 1) << command[0] << " " << c.column;
            EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
        }
    }
    // Two counts are needed: this one shows that both original rows still hold NULL, the next one
    // that no row with id 3 came in beside them.
    EXPECT_EQ(Ok({"query", "db",
                  "SELECT count(*) AS n FROM files WHERE raw IS NULL AND"
                  " \"TnENEA_doc\" IS NULL",
                  "--format", "csv"}),
              "n\r\n2\r\n");
    EXPECT_EQ(Ok({"query", "db", "SELECT count(*) AS n FROM files", "--format", "csv"}),
              "n\r\n2\r\n");
}

// The hex of a BLOB is written as the BLOB is read and decrypted, in every
// format: the tool never holds a BLOB whole. A rowset opened by table name
// streams its BLOBs on both backends, so the bound is the tool's own.
TEST_F(ToolBlobTest, HexOfLargeBlobsIsWrittenInBoundedMemory) {
    // 32 MiB is 33554432 bytes, and its hex twice that, 67108864 characters. Any buffering of the
    // whole value would therefore stand out in the peak memory.
    const size_t size = 32 << 20;
    StoreLargeBlob(size, "k");
    for (const std::string format : {"csv", "json", "table"}) {
        // The peak is reset before each format so that one run's figure does not hide in
        // another's. Where the reset is not possible the memory bound is skipped, but the output
        // is still compared.
        const bool measured = ResetPeakResidentMemory();
        const ToolResult result =
            Run({"query", "db", "large", "--key", "k", "--blobs", "hex", "--format", format});
        EXPECT_EQ(result.status, 0) << result.err;
        if (measured) {
            // The bound is 32768 KiB, the size of the BLOB itself, so holding even the raw bytes
            // once would break it, let alone their hex.
            EXPECT_LT(result.maxResidentKiB, static_cast<long>(size >> 10)) << format;
        }

        std::string hex;
        hex.reserve(2 * size);
        for (const char byte : ReadFile("large.bin")) {
            static const char kDigits[] = "0123456789abcdef";
            // The cast matters where char is signed: a byte such as 0xFF would shift to a negative
            // index. The low digit needs no cast, as the mask leaves 0 to 15.
            hex += kDigits[static_cast<unsigned char>(byte) >> 4];
            hex += kDigits[byte & 0x0F];
        }
        // The table form is the demanding one: its rule of dashes is as wide as the hex and comes
        // before the row, so the width must be known before the value is read.
        const std::string expected =
            format == "csv"    ? "id,TnENEA_doc\r\n1," + hex + "\r\n"
            : format == "json" ? "{\"columns\":[\"id\",\"TnENEA_doc\"],\"rows\":[\n[1,{\"bytes\":" +
                                     std::to_string(size) + ",\"hex\":\"" + hex + "\"}]\n]}\n"
                               : "id | TnENEA_doc\n---+-" + std::string(2 * size, '-') + "\n1  | " +
                                     hex + "\n(1 row)\n";
        // A plain comparison under EXPECT_TRUE keeps a failure readable, since EXPECT_EQ would
        // print both strings of over 64 million characters.
        EXPECT_TRUE(result.out == expected) << format << ": " << result.out.substr(0, 100);
    }
}

TEST_F(ToolBlobTest, RefusesBadRowsColumnsAndExistingOutputFiles) {
    // Status 2 marks arguments that are malformed in themselves, status 1 those that fail against
    // the database or a file. The row argument splits at its first equals sign: "1 OR 1=1" names a
    // column "1 OR 1", while "id=1 OR 1=1" looks for the value "1 OR 1=1". Neither is run as SQL.
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"blob-get", "db", "files", "raw", "1; DROP TABLE files", "o"}, 2, "whole number"},
        {{"blob-get", "db", "files", "raw", "=1", "o"}, 2, "KEY is missing"},
        {{"blob-get", "db", "files", "raw", "1 OR 1=1", "o"}, 1, "has no column 1 OR 1"},
        {{"blob-get", "db", "files", "raw", "id=1 OR 1=1", "o"},
         1,
         "there is no row with id = 1 OR 1=1 in files"},
        {{"blob-get", "db", "files", "raw", "id=9", "o"}, 1, "there is no row with id = 9"},
        {{"blob-get", "db", "files", "nosuch", "id=1", "o"}, 1, "has no column nosuch"},
        {{"blob-get", "db", "files", "raw", "nosuch=1", "o"}, 1, "has no column nosuch"},
        {{"blob-get", "db", "files", "id", "id=1", "o"}, 1, "is not a BLOB column"},
        {{"blob-get", "db", "files\"; DROP TABLE files; --", "raw", "id=1", "o"}, 1, "cannot open"},
        {{"blob-put", "db", "files", "raw", "id=1", "missing.bin"},
         1,
         "ファイルのオープンに失敗しました。"},
        {{"blob-get", "db", "files", "raw", "id=1", "in.bin"}, 1, "never overwrites"},
    };
    for (const auto& c : cases) {
        const ToolResult result = Run(c.arguments);
        // Argument 4 is the row address in all these cases, which makes it a usable label for a
        // failure.
        EXPECT_EQ(result.status, c.status) << c.arguments[4] << ": " << result.err;
        EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    }
    EXPECT_FALSE(Exists("o"));
    // The last case names in.bin as its output. RandomBytes gives the same bytes for the same
    // length and seed, so the original content can be rebuilt for comparison.
    EXPECT_EQ(ReadFile("in.bin"), RandomBytes(3000, 7));
    EXPECT_EQ(Ok({"query", "db", "SELECT count(*) AS n FROM files", "--format", "csv"}),
              "n\r\n2\r\n");
}

// Table, key and data column all contain a double quote. SQL writes it doubled, the command line
// gives it once, so the tool has to do the doubling itself.
TEST_F(ToolBlobTest, QuotedNamesReachTheirTable) {
    Ok({"sql", "db",
        std::string("CREATE TABLE \"we\"\"ird\" (\"k\"\"ey\" INTEGER PRIMARY KEY, \"da\"\"ta\" ") +
            testsupport::ForBackend("BLOB", "bytea") + ")"});
    Ok({"sql", "db", "INSERT INTO \"we\"\"ird\" VALUES (1, NULL), (2, NULL)"});
    Ok({"blob-put", "db", "we\"ird", "da\"ta", "k\"ey=2", "in.bin"});
    Ok({"blob-get", "db", "we\"ird", "da\"ta", "k\"ey=2", "out.bin"});
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
    // Row 1 was left NULL, which shows that the write reached row 2 alone. A NULL is a success
    // with a message, not an error.
    EXPECT_TRUE(Contains(Ok({"blob-get", "db", "we\"ird", "da\"ta", "k\"ey=1", "o"}), "is NULL"));
}

// The key is compared as its column reads, so an encoded key column is found
// by its plain value, and the row is the first that matches, wherever it lies.
TEST_F(ToolBlobTest, KeyIsMatchedAsTheColumnReads) {
    Ok({"sql", "db",
        std::string("CREATE TABLE coded (\"TnEN16_code\" VARCHAR(20) PRIMARY KEY, raw ") +
            testsupport::ForBackend("BLOB", "bytea") + ")"});
    // The wanted a-2 is neither the first nor the last row inserted, so taking either end of the
    // table would miss it.
    for (const char* code : {"b-1", "a-2", "c-3"}) {
        Ok({"insert", "db", "coded", std::string("code=") + code});
    }
    Ok({"blob-put", "db", "coded", "raw", "code=a-2", "in.bin"});
    // Read under the alias c the key stays encoded: 61, 2D and 32 are the bytes of "a-2". A
    // comparison with the stored text would not have found it.
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnEN16_code\" AS c FROM coded WHERE raw IS NOT NULL",
                  "--format", "csv"}),
              "c\r\n612D32\r\n");
    Ok({"blob-get", "db", "coded", "raw", "TnEN16_code=a-2", "out.bin"});
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
}

// ROWID, the form the tool always had, stays on SQLite, which alone has it.
TEST_F(ToolBlobTest, SQLiteOnlyRowIdAddressesTheRow) {
    // A number without an equals sign is the ROWID. In SQLite an INTEGER PRIMARY KEY is an alias
    // for it, so ROWID 2 is the row with id 2, as the next query confirms.
    Ok({"blob-put", "db", "files", "raw", "2", "in.bin"});
    EXPECT_EQ(Ok({"query", "db", "SELECT id FROM files WHERE raw IS NOT NULL", "--format", "csv"}),
              "id\r\n2\r\n");
    Ok({"blob-get", "db", "files", "raw", "2", "out.bin"});
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
    const ToolResult result = Run({"blob-get", "db", "files", "raw", "9", "o"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "there is no row 9 in files")) << result.err;
}

// Over a self-join each BLOB shows the row of the instance that names it.
TEST_F(ToolBlobTest, QueryShowsEachBlobOfItsOwnInstance) {
    // Row 1 gets one byte and row 2 gets two, so both the hex and the size tell which row a BLOB
    // came from.
    Ok({"sql", "db",
        std::string("UPDATE files SET raw = ") + testsupport::ForBackend("x'01'", "'\\x01'") +
            " WHERE id = 1"});
    Ok({"sql", "db",
        std::string("UPDATE files SET raw = ") + testsupport::ForBackend("x'0203'", "'\\x0203'") +
            " WHERE id = 2"});
    // The id shown is 1 but the BLOB belongs to row 2 in all three. A tool that located the BLOB
    // by the displayed id would print 01 or 1 byte. The third swaps the aliases, so the order of
    // the instances cannot decide it either.
    const struct {
        const char* select;
        const char* hex;
        const char* size;
    } cases[] = {
        {"SELECT a.id, b.raw FROM files a, files b WHERE a.id = 1 AND b.id = 2",
         "id,raw\r\n1,0203\r\n", "id,raw\r\n1,[BLOB 2 bytes]\r\n"},
        {"SELECT a.id, b.raw FROM files a JOIN files b ON b.id = a.id + 1", "id,raw\r\n1,0203\r\n",
         "id,raw\r\n1,[BLOB 2 bytes]\r\n"},
        {"SELECT b.id, a.raw FROM files b JOIN files a ON a.id = b.id + 1", "id,raw\r\n1,0203\r\n",
         "id,raw\r\n1,[BLOB 2 bytes]\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.select);
        EXPECT_EQ(Ok({"query", "db", c.select, "--blobs", "hex", "--format", "csv"}), c.hex);
        EXPECT_EQ(Ok({"query", "db", c.select, "--blobs", "size", "--format", "csv"}), c.size);
    }
}

// The fixture's rows start with NULL BLOBs, so no blob-put is needed. An empty output file would
// be wrong here, as it could not be told from a BLOB of length 0.
TEST_F(ToolBlobTest, NullBlobWritesNoFile) {
    const std::string out = Ok({"blob-get", "db", "files", "doc", "id=1", "out.bin", "--key", "k"});
    EXPECT_TRUE(Contains(out, "is NULL")) << out;
    EXPECT_FALSE(Exists("out.bin"));
}

}  // namespace

namespace {

TEST_F(ToolBlobTest, BothDirectionsShowProgressOnATerminal) {
    // The bar goes to the error stream and counts the file's 3000 bytes, not the longer encrypted
    // form, so it ends at exactly 3000/3000 in both directions.
    ToolResult result =
        RunOnTerminal({"blob-put", "db", "files", "doc", "id=1", "in.bin", "--key", "k"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "[########################] 3000/3000 bytes")) << result.err;
    result = RunOnTerminal({"blob-get", "db", "files", "doc", "id=1", "out.bin", "--key", "k"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "[########################] 3000/3000 bytes")) << result.err;
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
}

}  // namespace
