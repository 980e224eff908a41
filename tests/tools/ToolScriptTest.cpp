// sql and query in scripts and pipes: statements from arguments, files and
// standard input, scripts of several statements, typed JSON, BLOBs through
// standard input and output, and errors a user can act on.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ToolRunner.h"

namespace {

// Runs the tool's sql, query, blob-put and blob-get commands as child processes and compares exit
// status, standard output and standard error with the expected text. Tables and rows are prepared
// through the tool too, mostly with Ok, which expects exit status 0. Status 1 stands for a
// statement or file that failed, 2 for a command line or input the tool rejects as wrong usage.
// The tests run on either backend, so ForBackend and CurrentBackend choose the SQL where SQLite
// and PostgreSQL differ.
class ToolScriptTest : public ToolTest {
  protected:
    // The column order id, i, d, r, t matters: the JSON test inserts without a column list.
    void CreateNumbers() {
        Ok({"sql", "db",
            std::string("CREATE TABLE n (id INTEGER PRIMARY KEY, i INTEGER, d NUMERIC(10,2), ") +
                "r " + testsupport::ForBackend("REAL", "double precision") + ", t TEXT)"});
    }
};

TEST_F(ToolScriptTest, StatementsComeFromTheArgumentAFileOrStandardInput) {
    Ok({"sql", "db", "CREATE TABLE t (x INTEGER)"});
    WriteFile("one.sql", "INSERT INTO t VALUES (1);\n");
    // `input` stays empty where the statement comes from the argument or from one.sql. Some
    // statements end in a semicolon and some do not, so the terminator has to be optional.
    const struct {
        std::vector<std::string> arguments;
        std::string input;
    } sources[] = {
        {{"sql", "db", "INSERT INTO t VALUES (1)"}, ""},
        {{"sql", "db", "--file", "one.sql"}, ""},
        {{"sql", "db", "-"}, "INSERT INTO t VALUES (1);"},
        {{"sql", "db"}, "INSERT INTO t VALUES (1)\n"},
        {{"sql", "db", "--file", "-"}, "INSERT INTO t VALUES (1);"},
    };
    for (const auto& source : sources) {
        const ToolResult result = RunWithInput(source.arguments, source.input);
        EXPECT_EQ(result.status, 0) << source.arguments.back() << ": " << result.err;
    }
    // Five sources with one insert each add up to 5. The csv format ends its lines with CRLF, the
    // default table format below with a bare newline.
    EXPECT_EQ(Ok({"query", "db", "SELECT COUNT(*) AS n FROM t", "--format", "csv"}), "n\r\n5\r\n");
    WriteFile("count.sql", "SELECT COUNT(*) AS n FROM t;\n");
    for (const auto& query :
         {std::vector<std::string>{"query", "db", "--file", "count.sql"},
          std::vector<std::string>{"query", "db", "-"}, std::vector<std::string>{"query", "db"}}) {
        const ToolResult result =
            RunWithInput({query.begin(), query.end()}, "SELECT COUNT(*) AS n FROM t;\n");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "n\n-\n5\n(1 row)\n");
    }
    // Usage errors: both sources, a query of two statements, no statement.
    EXPECT_EQ(Run({"sql", "db", "SELECT 1", "--file", "one.sql"}).status, 2);
    EXPECT_EQ(RunWithInput({"query", "db"}, "SELECT 1; SELECT 2").status, 2);
    // A comment alone counts as no statement.
    EXPECT_EQ(RunWithInput({"query", "db"}, "-- nothing\n").status, 2);
    // Status 1 and not 2: the command line is well formed, and the failure comes only from the
    // file.
    EXPECT_EQ(Run({"sql", "db", "--file", "missing.sql"}).status, 1);
    // A terminal on standard input is not read unless '-' asks for it.
    const ToolResult terminal = RunOnTerminal({"query", "db"});
    EXPECT_EQ(terminal.status, 2);
    EXPECT_TRUE(Contains(terminal.err, "the SQL is missing")) << terminal.err;
}

TEST_F(ToolScriptTest, AScriptRunsInOrderAndStopsAtItsFirstFailureNamingItsLine) {
    WriteFile("script.sql",
              "CREATE TABLE s (x INTEGER, note TEXT);\n"
              "INSERT INTO s VALUES (1, 'a;b');  -- a comment; with a semicolon\n"
              "/* one; more */ INSERT INTO s VALUES (2, 'it''s');\n"
              "\n"
              "INSERT INTO nosuch\n"
              "  VALUES (3);\n"
              "INSERT INTO s VALUES (4, 'never');\n");
    const ToolResult result = Run({"sql", "db", "--file", "script.sql"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "the statement on line 5 failed")) << result.err;
    // Rows 1 and 2 stay although the script failed, because no transaction surrounds them; row 4
    // is missing because nothing after the failure runs.
    EXPECT_EQ(Ok({"query", "db", "SELECT x, note FROM s ORDER BY x", "--format", "csv"}),
              "x,note\r\n1,a;b\r\n2,it's\r\n");
    // A transaction the script began and did not end is rolled back.
    const ToolResult open = RunWithInput(
        {"sql", "db"}, "BEGIN; INSERT INTO s VALUES (5, 'kept?');\nINSERT INTO nosuch VALUES (1);");
    EXPECT_EQ(open.status, 1);
    EXPECT_TRUE(Contains(open.err, "the statement on line 2 failed")) << open.err;
    // The row with 5 was inserted without error after BEGIN, so a count of 3 would mean that the
    // open transaction had been committed.
    EXPECT_EQ(Ok({"query", "db", "SELECT COUNT(*) AS n FROM s", "--format", "csv"}), "n\r\n2\r\n");
}

TEST_F(ToolScriptTest, BodiesOfTriggersAndFunctionsAreOneStatement) {
    // Splitting at each semicolon would cut these bodies apart. In SQLite the END that closes CASE
    // must not be taken for the END of the trigger; in PostgreSQL the body is one dollar-quoted
    // text. Inserting 2 logs 2 * 10 = 20 and, as 2 > 1, also 1, which the ordered query returns as
    // 1, 20.
    const std::string script =
        testsupport::CurrentBackend() == testsupport::Backend::kSQLite
            ? "CREATE TABLE s (x INTEGER); CREATE TABLE log (x INTEGER);\n"
              "CREATE TRIGGER keep AFTER INSERT ON s BEGIN\n"
              "  INSERT INTO log VALUES (new.x * 10);\n"
              "  INSERT INTO log VALUES (CASE WHEN new.x > 1 THEN 1 ELSE 0 END);\n"
              "END;\n"
              "INSERT INTO s VALUES (2);\n"
            : "CREATE TABLE s (x INTEGER); CREATE TABLE log (x INTEGER);\n"
              "CREATE FUNCTION keep() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
              "BEGIN\n"
              "  INSERT INTO log VALUES (new.x * 10);\n"
              "  INSERT INTO log VALUES (CASE WHEN new.x > 1 THEN 1 ELSE 0 END);\n"
              "  RETURN new;\n"
              "END $body$;\n"
              "CREATE TRIGGER keep AFTER INSERT ON s FOR EACH ROW EXECUTE FUNCTION keep();\n"
              "INSERT INTO s VALUES (2);\n";
    const ToolResult result = RunWithInput({"sql", "db"}, script);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Ok({"query", "db", "SELECT x FROM log ORDER BY x", "--format", "csv"}),
              "x\r\n1\r\n20\r\n");
}

TEST_F(ToolScriptTest, SqlPrintsTheRowsOfAQueryAndRefusesRowsItCannotShow) {
    CreateNumbers();
    const ToolResult rows =
        RunWithInput({"sql", "db", "--format", "csv"},
                     "INSERT INTO n (id, i) VALUES (1, 5); SELECT id, i FROM n; SELECT 'x' AS y;");
    EXPECT_EQ(rows.status, 0) << rows.err;
    // The INSERT prints nothing to standard output; the two queries follow each other, each under
    // its own header.
    EXPECT_EQ(rows.out, "id,i\r\n1,5\r\ny\r\nx\r\n");
    const ToolResult returning =
        Run({"sql", "db", "INSERT INTO n (id, i) VALUES (2, 6) RETURNING id"});
    EXPECT_EQ(returning.status, 1);
    EXPECT_TRUE(Contains(returning.err, "RETURNING")) << returning.err;
    EXPECT_TRUE(Contains(returning.err, "veskdba query")) << returning.err;
    // Still one row: the INSERT with RETURNING was refused without leaving row 2 behind.
    EXPECT_EQ(Ok({"query", "db", "SELECT COUNT(*) AS c FROM n", "--format", "csv"}), "c\r\n1\r\n");
    if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
        EXPECT_EQ(Ok({"sql", "db", "PRAGMA table_info(n)", "--format", "csv"}).substr(0, 23),
                  "cid,name,type,notnull,d");
    } else {
        // No cursor takes SHOW, through which PostgreSQL's rows would come.
        const ToolResult show = Run({"sql", "db", "SHOW server_version"});
        EXPECT_EQ(show.status, 1);
        // current_setting is the PostgreSQL function that gives the same value inside a SELECT,
        // which a cursor does take.
        EXPECT_TRUE(Contains(show.err, "current_setting")) << show.err;
    }
}

TEST_F(ToolScriptTest, JsonTypesNumbersAndNullAndStreamsLines) {
    CreateNumbers();
    Ok({"sql", "db",
        "INSERT INTO n VALUES (1, -7, 12.25, 0.25, 'tab\tquote\"'), (2, NULL, NULL, NULL, NULL)"});
    EXPECT_EQ(Ok({"query", "db", "SELECT i, d, r, t FROM n ORDER BY id", "--format", "json"}),
              "{\"columns\":[\"i\",\"d\",\"r\",\"t\"],\"rows\":[\n"
              "[-7,12.25,0.25,\"tab\\u0009quote\\\"\"],\n"
              "[null,null,null,null]\n]}\n");
    // jsonl has no enclosing document: each row is an object of its own that repeats the column
    // names.
    EXPECT_EQ(Ok({"query", "db", "SELECT id, t FROM n ORDER BY id", "--format", "jsonl"}),
              "{\"id\":1,\"t\":\"tab\\u0009quote\\\"\"}\n{\"id\":2,\"t\":null}\n");
    // SQLite stores TRUE and FALSE as the integers 1 and 0, so the stored values alone would not
    // give the true and false expected here.
    Ok({"sql", "db", "CREATE TABLE b (id INTEGER, yes BOOLEAN)"});
    Ok({"sql", "db", "INSERT INTO b VALUES (1, TRUE), (2, FALSE)"});
    EXPECT_EQ(Ok({"query", "db", "SELECT yes FROM b ORDER BY id", "--format", "jsonl"}),
              "{\"yes\":true}\n{\"yes\":false}\n");
}

TEST_F(ToolScriptTest, SyntaxErrorsAndJapaneseReportsAreToldInEnglish) {
    Ok({"sql", "db", "CREATE TABLE t (x INTEGER)"});
    const ToolResult syntax = Run({"query", "db", "SELEC 1"});
    EXPECT_EQ(syntax.status, 1);
    EXPECT_TRUE(Contains(syntax.err, "syntax error")) << syntax.err;
    // A misspelt keyword must not be reported as a missing table, in the words of either SQLite or
    // PostgreSQL.
    EXPECT_FALSE(Contains(syntax.err, "no such table")) << syntax.err;
    EXPECT_FALSE(Contains(syntax.err, "does not exist")) << syntax.err;

    const ToolResult noRows = Run({"query", "db", "DELETE FROM t"});
    EXPECT_EQ(noRows.status, 1);
    // The English first, then the library's own words.
    const size_t english = noRows.err.find("The statement returns no rows");
    const size_t original = noRows.err.find("行を返す文ではありません。");
    // Both texts must be found before their positions are compared: npos is the largest size_t, so
    // a missing original would otherwise pass the EXPECT_LT.
    ASSERT_NE(english, std::string::npos) << noRows.err;
    ASSERT_NE(original, std::string::npos) << noRows.err;
    EXPECT_LT(english, original);
}

TEST_F(ToolScriptTest, BlobsGoThroughStandardInputAndOutput) {
    Ok({"sql", "db",
        std::string("CREATE TABLE f (id INTEGER PRIMARY KEY, \"TnENEA_doc\" ") +
            testsupport::ForBackend("BLOB", "bytea") + ")"});
    // The row exists first, with its BLOB left NULL, for blob-put to fill.
    Ok({"sql", "db", "INSERT INTO f (id) VALUES (1)"});
    NewKey("k");
    const std::string bytes = RandomBytes(200000, 3);
    const ToolResult put =
        RunWithInput({"blob-put", "db", "f", "doc", "id=1", "-", "--key", "k"}, bytes);
    EXPECT_EQ(put.status, 0) << put.err;
    EXPECT_TRUE(Contains(put.out, "stored standard input")) << put.out;
    const ToolResult get = Run({"blob-get", "db", "f", "doc", "id=1", "-", "--key", "k"});
    EXPECT_EQ(get.status, 0) << get.err;
    // Standard output carries the BLOB and nothing else, so the report of blob-get goes to
    // standard error. Comparing inside EXPECT_TRUE keeps 200000 random bytes out of a failure
    // message.
    EXPECT_TRUE(get.out == bytes) << get.out.size() << " bytes";
    EXPECT_TRUE(Contains(get.err, "wrote f.doc")) << get.err;

    // From a pipe, whose size nothing tells until it ends.
    const std::string fifo = PathOf("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // The tool has to start before the writer opens the FIFO, because opening it for writing
    // blocks until a reader has it open.
    RunningTool piped =
        Start({"blob-put", "db", "f", "doc", "id=1", "-", "--key", "k"}, std::nullopt, fifo);
    const std::string other = RandomBytes(300000, 4);
    {
        // The inner scope closes the writer, which is what ends the tool's input; calling Wait
        // with it still open would leave both processes waiting for each other.
        std::ofstream writer(fifo, std::ios::binary);
        writer << other;
    }
    const ToolResult pipedResult = piped.Wait();
    EXPECT_EQ(pipedResult.status, 0) << pipedResult.err;
    // The longer second value has replaced the first one completely.
    EXPECT_TRUE(Ok({"blob-get", "db", "f", "doc", "id=1", "-", "--key", "k"}) == other);
}

}  // namespace
