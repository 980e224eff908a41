// sql, query, insert and demo on temporary databases, with their errors.
// Encoded column names are quoted in SQL so that PostgreSQL keeps their case.
#include <sys/stat.h>

#include <sstream>

#include "ToolRunner.h"
#include "output/OutputFormat.h"

namespace {

// Fixture for the commands that run SQL or show and store values. Most tests write through one
// command, then check both the decoded view and the stored text, or that a refused command left
// the table unchanged.
class ToolCommandsTest : public ToolTest {
  protected:
    // A table with a plain, a hex, a base64 and an encrypted column.
    void CreatePeople() {
        // The id is generated, so tests can insert without giving one. One column per encoding
        // lets a single row exercise all the paths.
        Ok({"sql", "db",
            std::string("CREATE TABLE people (id ") + testsupport::GeneratedKeyType() +
                ", name VARCHAR(40),"
                " \"TnEN16_code\" VARCHAR(80), \"TnEN64_note\" VARCHAR(200),"
                " \"TnENEA_secret\" VARCHAR(200))"});
    }
    // The stored text, read under names without prefixes.
    std::string Stored(const std::string& column) {
        // The alias is what keeps the value raw: the tool decodes by the name of the result
        // column, and "stored" has no prefix. Rows are ordered because SQL promises no order by
        // itself.
        return Ok({"query", "db", "SELECT \"" + column + "\" AS stored FROM people ORDER BY id",
                   "--format", "csv"});
    }
};

TEST_F(ToolCommandsTest, EveryCommandHasHelp) {
    // Help must work for a command without its required arguments, go to standard output and
    // return 0.
    for (const char* command : {"keygen", "sql", "query", "insert", "update", "import", "blob-put",
                                "blob-get", "rekey", "audit", "demo"}) {
        const ToolResult result = Run({command, "--help"});
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_TRUE(Contains(result.out, std::string("usage: veskdba ") + command)) << command;
    }
    EXPECT_EQ(Run({"--help"}).status, 0);
    // Status 2 stands for wrong usage: no command, an unknown one, missing arguments, or an option
    // that the command does not take, like --batch for sql.
    EXPECT_EQ(Run({}).status, 2);
    EXPECT_EQ(Run({"nosuch"}).status, 2);
    EXPECT_EQ(Run({"query"}).status, 2);
    EXPECT_EQ(Run({"sql", "db", "SELECT 1", "--batch", "2"}).status, 2);
}

TEST_F(ToolCommandsTest, QueryPrintsTableCsvAndJson) {
    Ok({"sql", "db", "CREATE TABLE t (id INTEGER, name TEXT, note TEXT)"});
    // The two rows hold what the formats must keep apart or escape: wide characters, a NULL, a
    // comma inside a value and an empty string.
    Ok({"sql", "db", "INSERT INTO t VALUES (1, '田中', NULL), (2, 'a,b', '')"});
    // NULL prints as \N and an empty string as nothing. Padding goes by display width: 田中 fills
    // four columns like the header "name", though it has six bytes in UTF-8, while "a,b" gets one
    // space.
    EXPECT_EQ(Ok({"query", "db", "SELECT * FROM t ORDER BY id"}),
              "id | name | note\n"
              "---+------+-----\n"
              "1  | 田中 | \\N\n"
              "2  | a,b  | \n"
              "(2 rows)\n");
    // CSV has no NULL, so the difference is made by quotes: nothing between the separators for
    // NULL, a quoted empty string for the empty one.
    EXPECT_EQ(Ok({"query", "db", "SELECT * FROM t ORDER BY id", "--format", "csv"}),
              "id,name,note\r\n1,田中,\r\n2,\"a,b\",\"\"\r\n");
    // An option's value may also follow an equals sign. JSON keeps the difference with null and
    // "".
    EXPECT_EQ(Ok({"query", "db", "SELECT * FROM t ORDER BY id", "--format=json"}),
              "{\"columns\":[\"id\",\"name\",\"note\"],\"rows\":[\n"
              "[1,\"田中\",null],\n[2,\"a,b\",\"\"]\n]}\n");
}

TEST_F(ToolCommandsTest, InsertEncodesByColumnAndQueryDecodes) {
    CreatePeople();
    NewKey("k");
    // The columns are given by their short names, and the tool picks the encoding from the prefix
    // of the real column. The same input abc goes into two columns to compare their stored forms.
    Ok({"insert", "db", "people", "name=田中 太郎", "code=abc", "note=abc", "secret=給与 350,000円",
        "--key", "k"});
    EXPECT_EQ(
        Ok({"query", "db",
            "SELECT name, \"TnEN16_code\", \"TnEN64_note\", \"TnENEA_secret\" FROM people", "--key",
            "k", "--format", "csv"}),
        "name,TnEN16_code,TnEN64_note,TnENEA_secret\r\n田中 太郎,abc,abc,\"給与 350,000円\"\r\n");
    // With --plain-names the values are decoded as before and the prefixes are dropped from the
    // header alone.
    EXPECT_EQ(Ok({"query", "db", "SELECT name, \"TnEN16_code\", \"TnENEA_secret\" FROM people",
                  "--key", "k", "--format", "csv", "--plain-names"}),
              "name,code,secret\r\n田中 太郎,abc,\"給与 350,000円\"\r\n");
    // Stored forms: hex and base64 of the bytes, and no plain text for the secret.
    EXPECT_EQ(Stored("TnEN16_code"), "stored\r\n616263\r\n");
    // Base64 turns the three bytes 61 62 63 into the four characters YWJj, without padding.
    EXPECT_EQ(Stored("TnEN64_note"), "stored\r\nYWJj\r\n");
    EXPECT_FALSE(Contains(Stored("TnENEA_secret"), "350,000"));
    // Hex and base64 need no key.
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnEN16_code\" FROM people", "--format", "csv"}),
              "TnEN16_code\r\nabc\r\n");
}

TEST_F(ToolCommandsTest, InsertRefusesUnknownColumnsAndEncryptionWithoutKey) {
    // Errors found against the table's columns return 1, errors in the form of an assignment
    // return 2. No assignment here may leave a row.
    CreatePeople();
    ToolResult result = Run({"insert", "db", "people", "nosuch=1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "has no column nosuch")) << result.err;

    result = Run({"insert", "db", "people", "secret=x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "is encrypted: give its key")) << result.err;
    EXPECT_EQ(Stored("TnENEA_secret"), "stored\r\n");  // nothing was written

    // The three malformed forms are an empty column name, a missing equals sign, and one column
    // given twice, where taking either value would drop the other silently.
    EXPECT_EQ(Run({"insert", "db", "people", "=x"}).status, 2);
    EXPECT_EQ(Run({"insert", "db", "people", "name"}).status, 2);
    EXPECT_EQ(Run({"insert", "db", "people", "name=a", "name=b"}).status, 2);
}

// Repeats a whole piece, so a multi-byte character stays intact. A count of zero or less gives an
// empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Each encoded column holds what its declared size leaves room for once
// encoded, counted in bytes of code page 932: a value one byte longer is
// refused, naming what fits, rather than cut.
TEST_F(ToolCommandsTest, InsertRefusesAValueItsEncodedColumnCannotHoldWhole) {
    Ok({"sql", "db",
        "CREATE TABLE t (id INTEGER PRIMARY KEY, \"TnENEA_s\" VARCHAR(200),"
        " \"TnEN16_h\" VARCHAR(10), \"TnEN64_b\" VARCHAR(10))"});
    NewKey("k");
    // In code page 932 漢 takes two bytes, so "x" and 63 of them make 127 and fit, while 64 make
    // 128 and do not. Counted in UTF-8 they would take 190. Hex doubles: 5 bytes fill VARCHAR(10).
    // Base64 gives 4 characters per 3 bytes: 6 bytes need 8, but 7 need 12.
    const struct {
        const char* column;
        std::string fits;
        std::string tooLong;
        const char* limit;
    } cases[] = {
        {"TnENEA_s", Repeat("x", 127), Repeat("x", 300), "holds at most 127 once encoded"},
        {"TnENEA_s", "x" + Repeat("漢", 63), Repeat("漢", 64), "holds at most 127 once encoded"},
        {"TnEN16_h", "12345", "123456", "holds at most 5 once encoded"},
        {"TnEN64_b", "123456", "1234567", "holds at most 6 once encoded"},
    };
    int id = 0;
    for (const auto& c : cases) {
        const std::string column = c.column;
        Ok({"insert", "db", "t", "id=" + std::to_string(++id), column + "=" + c.fits, "--key", "k",
            "--allow-unproven-key"});
        // Reading the longest fitting value back proves that the stated limit is usable in full
        // and that nothing was cut on the way in.
        EXPECT_EQ(
            Ok({"query", "db", "SELECT \"" + column + "\" FROM t WHERE id = " + std::to_string(id),
                "--key", "k", "--format", "csv"}),
            column + "\r\n" + c.fits + "\r\n");
        // Refused rows use id 99, which no accepted row has, so a duplicate key cannot be mistaken
        // for the expected refusal. The final count of 4 covers just the rows that fit.
        const ToolResult result = Run({"insert", "db", "t", "id=99", column + "=" + c.tooLong,
                                       "--key", "k", "--allow-unproven-key"});
        EXPECT_EQ(result.status, 1) << column;
        EXPECT_TRUE(Contains(result.err, c.limit)) << result.err;
        EXPECT_TRUE(Contains(result.err, "nothing was written")) << result.err;
    }
    EXPECT_EQ(Ok({"query", "db", "SELECT count(*) AS n FROM t", "--format", "csv"}), "n\r\n4\r\n");
}

// A text column takes a file's whole content, longer than a command line can
// carry, a BLOB column its bytes as blob-put stores them; "@@" keeps one "@".
TEST_F(ToolCommandsTest, InsertTakesValuesFromFiles) {
    NewKey("k");
    const std::string blob = testsupport::ForBackend("BLOB", "bytea");
    Ok({"sql", "db",
        "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT, \"TnENEA_secret\" TEXT, raw " +
            blob + ", \"TnENEA_doc\" " + blob + ")"});
    // 行 has three bytes in UTF-8, so the text is 300005 bytes long. Linux takes at most 128 KiB
    // for a single argument, so such a value can arrive through a file but not directly.
    const std::string body = Repeat("行", 100000) + "\nend\n";
    WriteFile("body.txt", body);
    // The content itself starts with "@": what a file holds is taken literally and not read as the
    // name of another file.
    WriteFile("secret.txt", "@秘密\n");
    WriteFile("in.bin", RandomBytes(5000, 3));
    Ok({"insert", "db", "notes", "id=1", "body=@body.txt", "secret=@secret.txt", "raw=@in.bin",
        "doc=@in.bin", "--key", "k"});
    // One leading "@" is removed when a second follows: @@mention is stored as @mention, and @@@x
    // as @@x.
    Ok({"insert", "db", "notes", "id=2", "body=@@mention", "secret=@@@x", "--key", "k"});
    // Line ends inside the files survive, the last one included, and make CSV quote those fields.
    // The values of the second row need no quotes.
    EXPECT_EQ(Ok({"query", "db", "SELECT body, \"TnENEA_secret\" FROM notes ORDER BY id", "--key",
                  "k", "--format", "csv"}),
              "body,TnENEA_secret\r\n\"" + body + "\",\"@秘密\n\"\r\n@mention,@@x\r\n");
    for (const char* column : {"raw", "doc"}) {
        // Each column writes to its own output name, as blob-get would refuse a file left by the
        // round before. Reading doc back also shows that insert encrypts in the form blob-get
        // expects.
        const std::string out = std::string(column) + ".out";
        Ok({"blob-get", "db", "notes", column, "id=1", out, "--key", "k"});
        EXPECT_EQ(ReadFile(out), ReadFile("in.bin")) << column;
    }
}

// Only a regular file is read, and only whole: nothing is written otherwise.
TEST_F(ToolCommandsTest, InsertRefusesFilesItCannotTakeWhole) {
    Ok({"sql", "db",
        std::string("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT, raw ") +
            testsupport::ForBackend("BLOB", "bytea") + ")"});
    // Opening a FIFO for reading normally waits for a writer, and there is none here. If the tool
    // did not refuse it without waiting, this test would hang.
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0600), 0);
    // The explicit length 3 is needed, since a string built from the literal alone would end at
    // the NUL. The message counts bytes from 0, so the NUL after "a" is at byte 1.
    WriteFile("nul.txt", std::string("a\0b", 3));
    // The byte FF occurs in no valid UTF-8 text, wherever it stands.
    WriteFile("bad.txt", "ok \xFF");
    // A file that cannot be taken returns 1, an argument of the wrong form 2. The FIFO is tried
    // for text and BLOB columns, and "." stands for a directory, which can be opened but is no
    // regular file.
    const struct {
        const char* assignment;
        int status;
        const char* message;
    } cases[] = {
        {"body=@missing.txt", 1, "cannot open value file missing.txt: No such file or directory"},
        {"body=@fifo", 1, "value file fifo is not a regular file"},
        {"raw=@fifo", 1, "value file fifo is not a regular file"},
        {"body=@.", 1, "value file . is not a regular file"},
        {"body=@nul.txt", 1, "value file nul.txt holds a NUL byte (at byte 1)"},
        {"body=@bad.txt", 1, "value file bad.txt holds a character that is not valid UTF-8"},
        {"raw=abc", 2, "column raw is a BLOB: give its value as raw=@FILE"},
        {"body=@", 2, "FILE is missing in 'body=@'"},
    };
    for (const auto& c : cases) {
        const ToolResult result = Run({"insert", "db", "notes", "id=1", c.assignment});
        EXPECT_EQ(result.status, c.status) << c.assignment;
        EXPECT_TRUE(Contains(result.err, c.message)) << result.err;
    }
    // All cases use id 1 on an empty table, so a count of 0 shows that none of them got as far as
    // storing a row.
    EXPECT_EQ(Ok({"query", "db", "SELECT count(*) AS n FROM notes", "--format", "csv"}),
              "n\r\n0\r\n");
}

TEST_F(ToolCommandsTest, WrongOrMissingKeyIsAClearError) {
    CreatePeople();
    NewKey("k");
    NewKey("wrong");
    Ok({"insert", "db", "people", "secret=口座番号 1234567", "--key", "k"});
    const std::string select = "SELECT name, \"TnENEA_secret\" FROM people";
    // A wrong key is noticed when a value is decrypted, so the message can name the row and the
    // column. The library's own text and code must come along with it.
    const ToolResult wrong = Run({"query", "db", select, "--key", "wrong"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(Contains(wrong.err, "row 1, column TnENEA_secret")) << wrong.err;
    EXPECT_TRUE(Contains(wrong.err, "VeskDBAccess: 復号化に失敗しました。 [EVA010]")) << wrong.err;
    EXPECT_FALSE(Contains(wrong.out, "1234567"));

    const ToolResult missing = Run({"query", "db", select});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "column TnENEA_secret is encrypted: give its key with --key"))
        << missing.err;
    // A missing key must not look like a failed decryption. It is reported before anything is
    // printed, which is why the output has to be entirely empty.
    EXPECT_FALSE(Contains(missing.err, "EVA010")) << missing.err;
    EXPECT_EQ(missing.out, "");
}

// A prefix counts only on a type that takes its encoding, and only in its own
// letters: such a column holds its values in the clear, which every command
// that reads or writes it says, without failing.
TEST_F(ToolCommandsTest, ColumnsWhosePrefixDoesNotCountAreWarnedAbout) {
    NewKey("k");
    NewKey("k2");
    Ok({"sql", "db",
        std::string("CREATE TABLE t (id INTEGER PRIMARY KEY, \"TnENEA_n\" NUMERIC,"
                    " \"TnENEA_i\" INTEGER, \"TnEN16_b\" ") +
            testsupport::ForBackend("BLOB", "bytea") +
            ", \"tnenea_lower\" VARCHAR(20), \"TnENEA_ok\" VARCHAR(200))"});
    // The order matters: insert supplies the row that query reads under k, and rekey comes last
    // because it moves the row to k2, after which k would no longer decrypt it.
    const std::vector<std::vector<std::string>> commands = {
        {"insert", "db", "t", "id=1", "TnENEA_n=12", "TnENEA_i=34", "tnenea_lower=abc", "ok=x",
         "--key", "k"},
        {"query", "db", "SELECT * FROM t", "--key", "k"},
        {"rekey", "db", "t", "--old-key", "k", "--new-key", "k2", "--allow-unproven-key"},
    };
    for (const std::vector<std::string>& command : commands) {
        const ToolResult result = Run(command);
        EXPECT_EQ(result.status, 0) << result.err;
        // Two columns have number types and one is a BLOB with a prefix for hex. The insert gives
        // no value for TnEN16_b and must warn all the same, so the warning covers the table's
        // columns and not just those assigned.
        for (const char* column : {"TnENEA_n", "TnENEA_i", "TnEN16_b"}) {
            EXPECT_TRUE(Contains(result.err, std::string("warning: column ") + column +
                                                 " is stored in the clear: its name asks for"))
                << command[0] << ": " << result.err;
        }
        EXPECT_TRUE(Contains(result.err,
                             "warning: column tnenea_lower is stored in the clear: only the prefix "
                             "TnENEA_ in exactly these letters"))
            << command[0] << ": " << result.err;
        // The properly encrypted column must not be named in the warnings, or a user could no
        // longer tell which columns are in the clear.
        EXPECT_FALSE(Contains(result.err, "TnENEA_ok")) << result.err;
    }
    // After the rekey the plain values are still what insert wrote: columns that are not encrypted
    // must pass through it unchanged.
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnENEA_i\" AS i, tnenea_lower AS l FROM t", "--format",
                  "csv"}),
              "i,l\r\n34,abc\r\n");
}

// A prefixed column of a type without character text (an array, json, xml)
// is plain, and the insert's key check passes it by; a name holds 63 bytes,
// which leave room for 15 of encrypted text.
TEST_F(ToolCommandsTest, PostgreSQLOnlyPrefixedColumnsOfOtherTypesArePlainAndNameIsSmall) {
    NewKey("k");
    Ok({"sql", "db",
        "CREATE TABLE t (id integer PRIMARY KEY, \"TnENEA_a\" varchar(20)[], \"TnENEA_j\" json,"
        " \"TnENEA_x\" xml, \"TnENEA_n\" name, \"TnENEA_ok\" varchar(200))"});
    // Two inserts are made because the second meets a table that already has a row, with plain
    // values in prefixed columns that must not count as evidence against the key.
    for (const char* id : {"1", "2"}) {
        const ToolResult result =
            Run({"insert", "db", "t", std::string("id=") + id, "TnENEA_a={a,b}", "TnENEA_j={}",
                 "TnENEA_x=<x/>", "TnENEA_n=short", "ok=secret", "--key", "k"});
        EXPECT_EQ(result.status, 0) << result.err;
        for (const char* column : {"TnENEA_a", "TnENEA_j", "TnENEA_x"}) {
            EXPECT_TRUE(Contains(
                result.err, std::string("warning: column ") + column + " is stored in the clear"))
                << result.err;
        }
    }
    // The array, json and xml values come back as given, while the name and varchar columns are
    // decrypted, so one row mixes both kinds. CSV quotes {a,b} for its comma.
    EXPECT_EQ(Ok({"query", "db", "SELECT * FROM t WHERE id = 2", "--key", "k", "--format", "csv"}),
              "id,TnENEA_a,TnENEA_j,TnENEA_x,TnENEA_n,TnENEA_ok\r\n2,\"{a,b}\",{},<x/>,short,"
              "secret\r\n");
    // Sixteen characters are one more than fits. The column would hold them as plain text, so the
    // refusal can come only from the encoded length.
    const ToolResult tooLong =
        Run({"insert", "db", "t", "id=3", "TnENEA_n=" + std::string(16, 'x'), "--key", "k"});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_TRUE(Contains(tooLong.err, "holds at most 15 once encoded")) << tooLong.err;
}

TEST_F(ToolCommandsTest, DatabaseErrorsCarryTheDatabaseLibrarysRecord) {
    // The tool's own sentence says what failed, and the library's record gives the cause. Both
    // must appear, for a statement that changes the database as well as for a query.
    const ToolResult result = Run({"sql", "db", "CREATE TABLE broken ("});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "veskdba: the statement failed")) << result.err;
    EXPECT_TRUE(Contains(result.err, "TarnDBAccess:")) << result.err;

    const ToolResult query = Run({"query", "db", "SELECT * FROM nosuch"});
    EXPECT_EQ(query.status, 1);
    EXPECT_TRUE(Contains(query.err, "TarnDBAccess:")) << query.err;
}

// SQLite would create the misspelt file and then find no table in it.
TEST_F(ToolCommandsTest, SQLiteOnlyADatabaseFileThatDoesNotExistIsRefusedAndNotCreated) {
    // The key and the input file do exist, which leaves the missing database as the one thing to
    // complain about.
    NewKey("k");
    WriteFile("in.bin", "x");
    // Both ways of naming a database are tried, the short path and --provider with --connect.
    const std::vector<std::vector<std::string>> commands = {
        {"query", "missing.db", "SELECT 1"},
        {"insert", "missing.db", "t", "a=1"},
        {"blob-put", "missing.db", "t", "b", "1", "in.bin"},
        {"blob-get", "missing.db", "t", "b", "1", "out.bin"},
        {"rekey", "missing.db", "t", "--old-key", "k", "--new-key", "k"},
        {"query", "--provider", "sqlite", "--connect", "missing.db", "SELECT 1"},
    };
    for (const std::vector<std::string>& command : commands) {
        const ToolResult result = Run(command);
        EXPECT_EQ(result.status, 1) << command[0];
        EXPECT_TRUE(Contains(result.err, "there is no database missing.db")) << result.err;
        EXPECT_FALSE(Exists("missing.db")) << command[0];
    }
    // sql and demo may create a database, since a new one has to start somewhere. :memory: is no
    // file, so the check for an existing one must let it through.
    Ok({"sql", "new.db", "CREATE TABLE t (a TEXT)"});
    EXPECT_TRUE(Exists("new.db"));
    Ok({"demo", "demo.db"});
    EXPECT_TRUE(Exists("demo.db"));
    EXPECT_EQ(Ok({"query", ":memory:", "SELECT 1 AS one", "--format", "csv"}), "one\r\n1\r\n");
}

TEST_F(ToolCommandsTest, ArgumentsWithoutACodePage932FormAreRefused) {
    Ok({"sql", "db", "CREATE TABLE t (a TEXT)"});
    // The four bytes are one valid UTF-8 character that code page 932 lacks. Replacing it with a
    // substitute would store something other than what was typed, so the insert is refused and the
    // table stays empty.
    const ToolResult result = Run({"insert", "db", "t", "a=\xF0\x9F\x98\x80"});  // an emoji
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "no code page 932 form")) << result.err;
    EXPECT_EQ(Ok({"query", "db", "SELECT count(*) AS n FROM t", "--format", "csv"}), "n\r\n0\r\n");
}

TEST_F(ToolCommandsTest, DemoShowsStoredBesideReadValues) {
    // Run without a database argument, the demo must show both sides, the decoded values and the
    // stored ones, and also what a failed decryption looks like.
    const std::string out = Ok({"demo"});
    EXPECT_TRUE(Contains(out, "What the caller reads")) << out;
    EXPECT_TRUE(Contains(out, "給与 350,000円"));
    EXPECT_TRUE(Contains(out, "What is stored"));
    EXPECT_TRUE(Contains(out, "stored TnENEA_secret"));
    EXPECT_TRUE(Contains(out, "復号化に失敗しました。 [EVA010]"));

    // Every line fits 100 columns, and the last ones tell what to try next.
    std::istringstream lines(out);
    // Width is measured in terminal columns, not bytes: a Japanese character takes two columns but
    // three bytes in UTF-8.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(veskdba::DisplayWidth(line), 100u) << line;
    }
    EXPECT_TRUE(Contains(out, "\nNext: veskdba keygen my.key; veskdba demo app.db")) << out;

    NewKey("k");
    const std::string onDatabase = Ok({"demo", "db", "--key", "k"});
    // The backends part here. On SQLite the demo's table stays in the file, so it can be queried
    // with the same key, and a second run fails because the table exists.
    if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
        EXPECT_TRUE(Contains(onDatabase, "Database: " + Database().DataSource() + " (SQLite)"));
        EXPECT_TRUE(Contains(
            Ok({"query", "db", "SELECT \"TnENEA_secret\" FROM veskdba_demo", "--key", "k"}),
            "PIN 4321"));
        EXPECT_EQ(Run({"demo", "db", "--key", "k"}).status, 1);  // the table exists
        return;
    }
    // A server's database keeps nothing of the demo, which names it.
    const std::string name = Database().QueryText("SELECT current_database()");
    EXPECT_TRUE(Contains(onDatabase, "Database: " + name + " (PostgreSQL)")) << onDatabase;
    // The search is limited to the current schema, so a table of the same name elsewhere on the
    // server does not disturb the count.
    const char* const kDemoTables =
        "SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename = "
        "'veskdba_demo'";
    EXPECT_EQ(Database().QueryText(kDemoTables), "0");
    // A second run succeeds on PostgreSQL, in contrast to SQLite, because the first one left no
    // table behind.
    Ok({"demo", "db", "--key", "k"});
    // A table of that name that the demo did not make is left as it was.
    Database().Exec("CREATE TABLE veskdba_demo (mine integer)");
    EXPECT_EQ(Run({"demo", "db"}).status, 1);
    // The query itself would fail if the table had been dropped, and the count of 0 shows that the
    // demo put no rows into it.
    EXPECT_EQ(Database().QueryText("SELECT count(*) FROM veskdba_demo"), "0");
    // One that a demo killed before its end left, marked as the demo's own, is
    // dropped first.
    Database().Exec("COMMENT ON TABLE veskdba_demo IS 'made by veskdba demo'");
    // The table is the same one that was refused before; the comment on it is the sole difference.
    // The demo thus decides by that mark whether it may drop a table, and afterwards removes its
    // own as usual.
    Ok({"demo", "db"});
    EXPECT_EQ(Database().QueryText(kDemoTables), "0");
}

}  // namespace
