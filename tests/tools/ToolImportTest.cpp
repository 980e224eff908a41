// import: CSV as query writes it, loaded through the library, on temporary
// databases, and the progress of both directions. Encoded column names are
// quoted in SQL so that PostgreSQL keeps their case.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ToolRunner.h"

namespace {

class ToolImportTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        NewKey("k");
    }
    // A table of every kind of column, named `name`.
    void CreateTable(const std::string& name) {
        const std::string blob = testsupport::ForBackend("BLOB", "bytea");
        Ok({"sql", "db",
            "CREATE TABLE " + name +
                " (id INTEGER PRIMARY KEY, name VARCHAR(100), n INTEGER,"
                " \"TnEN64_note\" VARCHAR(200), \"TnENEA_secret\" VARCHAR(200), raw " +
                blob + ", \"TnENEA_doc\" " + blob + ")"});
    }
    std::string Count(const std::string& table) {
        return Ok({"query", "db", "SELECT COUNT(*) AS n FROM " + table, "--format", "csv"});
    }
    std::string Export(const std::string& table, bool plainNames = false) {
        std::vector<std::string> arguments = {
            "query", "db",      "SELECT * FROM " + table + " ORDER BY id",
            "--key", "k",       "--format",
            "csv",   "--blobs", "hex"};
        if (plainNames) arguments.push_back("--plain-names");
        return Ok(arguments);
    }
};

// What query writes loads back unchanged: quotes, commas and line breaks in
// texts, the empty text apart from NULL, Japanese text, encoded and
// encrypted texts, and BLOBs plain and encrypted, empty and NULL among them.
TEST_F(ToolImportTest, WhatQueryWritesLoadsBackUnchanged) {
    CreateTable("src");
    WriteFile("raw.bin", std::string("\x00\xff\n,\"", 5));
    WriteFile("doc.bin", RandomBytes(2100, 3));
    WriteFile("empty.bin", "");
    Ok({"insert", "db", "src", "id=1", "name=田中, \"太郎\"\r\n次", "n=42", "note=a,b",
        "secret=給与 350,000円", "raw=@raw.bin", "doc=@doc.bin", "--key", "k",
        "--allow-unproven-key"});
    Ok({"insert", "db", "src", "id=2", "name=", "--null", "n", "--null", "note", "secret=秘密",
        "raw=@empty.bin", "--key", "k", "--allow-unproven-key"});
    Ok({"insert", "db", "src", "id=3", "--null", "name", "n=-7", "note=x", "secret=\\N",
        "doc=@empty.bin", "--key", "k"});
    for (const bool plainNames : {false, true}) {
        const std::string copy = plainNames ? "plain_copy" : "copy";
        CreateTable(copy);
        const std::string exported = Export("src", plainNames);
        WriteFile(copy + ".csv", exported);
        EXPECT_EQ(Ok({"import", "db", copy, copy + ".csv", "--key", "k"}),
                  "imported 3 rows into " + copy + "\n");
        EXPECT_EQ(Export(copy, plainNames), exported);
    }
    const std::string stored =
        Ok({"query", "db", "SELECT \"TnENEA_secret\" AS s FROM copy", "--format", "csv"});
    EXPECT_FALSE(Contains(stored, "給与")) << stored;
}

// Files from psql's COPY write NULL as \N: --null-as takes an unquoted field
// of that text for NULL, and a quoted one for the text.
TEST_F(ToolImportTest, NullAsTakesAnUnquotedTextForNull) {
    Ok({"sql", "db", "CREATE TABLE t (id INTEGER PRIMARY KEY, v VARCHAR(10))"});
    WriteFile("n.csv", "id,v\n1,\\N\n2,\"\\N\"\n3,\n4,\"\"\n");
    Ok({"import", "db", "t", "n.csv", "--null-as", "\\N"});
    EXPECT_EQ(Ok({"query", "db", "SELECT v FROM t ORDER BY id", "--null-display", "(null)"}),
              "v\n------\n(null)\n\\\\N\n(null)\n\n(4 rows)\n");
}

// The first bad record is told by its line, and nothing of its transaction
// is kept: every file below begins with a good record.
TEST_F(ToolImportTest, TellsTheFirstBadLineAndKeepsNothing) {
    Ok({"sql", "db",
        std::string("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, \"TnEN16_code\" "
                    "VARCHAR(8), b ") +
            testsupport::ForBackend("BLOB", "bytea") + ")"});
    const struct {
        const char* csv;
        const char* error;
    } cases[] = {
        {"id,n,code,b\n1,1,ab,00\n2,2\n",
         "line 3 of bad.csv: it has 2 fields where line 1 names 4 columns"},
        {"id,n,code,b\n1,1,ab,00\n2,2,ab,zz\n",
         "line 3 of bad.csv: column b is a BLOB and takes the hex of its bytes"},
        {"id,n,code,b\n1,1,ab,00\n2,2,ab,[BLOB 3 bytes]\n",
         "line 3 of bad.csv: column b holds a BLOB's size, not its bytes"},
        {"id,n,code,b\n1,1,ab,00\n2,2,abcde,00\n",
         "line 3 of bad.csv: the value of code is too long: 5 bytes, and TnEN16_code holds at "
         "most 4"},
        {"id,n,code,b\n1,1,ab,00\n\"2,2,ab,00\n", "line 3 of bad.csv: the quoted field opened"},
        {"id,n,code,b\n1,1,ab,00\n2,012,ab,00\n", "line 3 of bad.csv: "},

        {"id,n,code,b\n1,1,ab,00\n1,2,ab,00\n", "line 3 of bad.csv: the database refused the row"},
        {"id,nosuch\n1,1\n", "nosuch"},
        {"", "the file is empty"},
    };
    for (const auto& c : cases) {
        WriteFile("bad.csv", c.csv);
        const ToolResult result = Run({"import", "db", "t", "bad.csv"});
        EXPECT_EQ(result.status, 1) << c.csv;
        EXPECT_TRUE(Contains(result.err, c.error)) << c.csv << result.err;
        EXPECT_EQ(Count("t"), "n\r\n0\r\n") << c.csv;
    }
    const ToolResult result = Run({"import", "db", "t", "bad.csv", "--batch", "0"});
    EXPECT_EQ(result.status, 2);
}

// With --batch, the batches committed before the bad line stay, and the
// message says from which line to go on.
TEST_F(ToolImportTest, BatchesCommittedBeforeTheBadLineStay) {
    Ok({"sql", "db", "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER)"});
    WriteFile("b.csv", "id,n\n1,1\n2,2\n3,3\n4,4\n5,5\n3,6\n7,7\n");
    const ToolResult result = Run({"import", "db", "t", "b.csv", "--batch", "2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "line 7 of b.csv: the database refused the row"))
        << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "4 rows of the batches committed stay, those of b.csv before line 6; "
                         "nothing of the batch from line 6 on was kept"))
        << result.err;
    EXPECT_EQ(Ok({"query", "db", "SELECT id FROM t ORDER BY id", "--format", "csv"}),
              "id\r\n1\r\n2\r\n3\r\n4\r\n");
}

// On PostgreSQL the rows of a batch go to the server together: encoded
// columns still arrive encoded, and a row refused at the batch's commit is
// told by its own line, after a record of two lines.
TEST_F(ToolImportTest, RowsSentTogetherArriveEncodedAndARefusedOneIsToldByItsLine) {
    Ok({"sql", "db",
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(100), \"TnENEA_secret\" "
        "VARCHAR(200))"});
    WriteFile("m.csv",
              "id,name,secret\n1,\"two\nlines\",first secret\n2,b,second secret\n3,c,third\n"
              "4,d,x\n2,e,y\n6,f,z\n");
    const ToolResult result = Run({"import", "db", "t", "m.csv", "--key", "k", "--batch", "3"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "line 7 of m.csv: the database refused the row"))
        << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "3 rows of the batches committed stay, those of m.csv before "
                         "line 6; nothing of the batch from line 6 on was kept"))
        << result.err;
    const std::string exported = Export("t");
    EXPECT_TRUE(
        Contains(exported, "1,\"two\nlines\",first secret\r\n2,b,second secret\r\n3,c,third\r\n"))
        << exported;
    EXPECT_FALSE(Contains(exported, "4,d")) << exported;
    const std::string stored =
        Ok({"query", "db", "SELECT \"TnENEA_secret\" AS s FROM t", "--format", "csv"});
    EXPECT_FALSE(Contains(stored, "secret")) << stored;
}

// An encrypted column takes values only under the key of the values it has.
TEST_F(ToolImportTest, ProvesTheKeyBeforeTheFirstWrite) {
    CreateTable("src");
    Ok({"insert", "db", "src", "id=1", "secret=a", "--key", "k", "--allow-unproven-key"});
    Ok({"insert", "db", "src", "id=2", "secret=b", "--key", "k", "--allow-unproven-key"});
    NewKey("wrong");
    WriteFile("more.csv", "id,secret\n3,c\n");
    ToolResult result = Run({"import", "db", "src", "more.csv", "--key", "wrong"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "do not decrypt under --key")) << result.err;
    result = Run({"import", "db", "src", "more.csv"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "give its key with --key FILE")) << result.err;
    EXPECT_EQ(Count("src"), "n\r\n2\r\n");
    Ok({"import", "db", "src", "more.csv", "--key", "k"});
    EXPECT_EQ(Count("src"), "n\r\n3\r\n");
}

TEST_F(ToolImportTest, ShowsProgressOnATerminal) {
    Ok({"sql", "db", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"});
    std::string csv = "id,v\n";
    for (int i = 1; i <= 500; ++i) csv += std::to_string(i) + ",value " + std::to_string(i) + "\n";
    WriteFile("p.csv", csv);
    const ToolResult result = RunOnTerminal({"import", "db", "t", "p.csv"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string size = std::to_string(csv.size());
    EXPECT_TRUE(Contains(result.err, "] " + size + "/" + size + " bytes")) << result.err;
}

// The other way: rows of a query that go to a file are counted on the
// terminal, and the file holds them alone.
TEST_F(ToolImportTest, QueryToAFileCountsItsRowsOnATerminal) {
    Ok({"sql", "db", "CREATE TABLE t (id INTEGER PRIMARY KEY)"});
    Ok({"sql", "db", "INSERT INTO t VALUES (1), (2), (3)"});
    const ToolResult result = RunOnTerminal(
        {"query", "db", "SELECT id FROM t ORDER BY id", "--format", "csv"}, "out.csv");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "3 rows  ")) << result.err;
    EXPECT_EQ(ReadFile("out.csv"), "id\r\n1\r\n2\r\n3\r\n");
}

// Ctrl-C stops the import at the next record: the batch under way is rolled
// back and the message says what stays. The file is a FIFO that the test
// feeds, so that the interruption comes between two records.
TEST_F(ToolImportTest, InterruptedImportSaysWhatWasKept) {
    Ok({"sql", "db", "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER)"});
    const std::string fifo = PathOf("feed.csv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    RunningTool run = Start({"import", "db", "t", "feed.csv", "--batch", "1"});
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string first = "id,n\n1,1\n";
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count("t") != "n\r\n1\r\n" && !run.Ended() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(Count("t"), "n\r\n1\r\n");
    run.Interrupt();
    const std::string rest = "2,2\n3,3\n";
    ASSERT_EQ(write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(fd);
    const ToolResult result = run.Wait();
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "interrupted: 1 row of the batches committed stay, those of feed.csv "
                         "before line 3; nothing of the batch from line 3 on was kept"))
        << result.err;
    EXPECT_EQ(Count("t"), "n\r\n1\r\n");
}

}  // namespace
