// Tables named with a keyword or with characters that need quoting reach
// their table on every path of every command.
#include "ToolRunner.h"

namespace {

// Takes one table, whose name is the test parameter, through a chain of commands from insert to
// query. The commands receive the bare name from Table(), while SQL text written by the test needs
// Quoted(). Each step works on what earlier steps stored, so their order matters, and the final
// query shows the rows after all of them.
class ToolTableNameTest : public ToolTest, public testing::WithParamInterface<const char*> {
  protected:
    std::string Table() const { return GetParam(); }
    // The name as an SQL identifier.
    std::string Quoted() const {
        std::string quoted = "\"";
        // A double quote inside the name is doubled: we"ird name; -- becomes "we""ird name; --".
        for (const char c : Table()) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + "\"";
    }
};

TEST_P(ToolTableNameTest, EveryCommandReachesTheTable) {
    NewKey("old");
    NewKey("new");
    Ok({"sql", "db",
        "CREATE TABLE " + Quoted() + " (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(200), " +
            "\"TnENEA_file\" " + testsupport::ForBackend("BLOB", "bytea") + ")"});
    WriteFile("in.bin", RandomBytes(3000, 3));
    for (const char* id : {"1", "2", "3"}) {
        Ok({"insert", "db", Table(), std::string("id=") + id, std::string("secret=秘密") + id,
            "file=@in.bin", "--key", "old", "--allow-unproven-key"});
    }
    Ok({"blob-put", "db", Table(), "file", "id=2", "in.bin", "--key", "old"});
    Ok({"audit", "db", Table(), "--key", "old"});
    Ok({"rekey", "db", Table(), "--old-key", "old", "--new-key", "new"});
    // Three rows do not fit into one batch of 2, so the batched path has to continue after its
    // first batch. It also returns the data to the key "old", which the commands below use.
    Ok({"rekey", "db", Table(), "--old-key", "new", "--new-key", "old", "--batch", "2"});
    Ok({"blob-get", "db", Table(), "file", "id=3", "out.bin", "--key", "old"});
    EXPECT_EQ(ReadFile("out.bin"), ReadFile("in.bin"));
    Ok({"update", "db", Table(), "id=3", "secret=秘密3", "--key", "old"});
    WriteFile("more.csv", "id,secret\n4,秘密4\n");
    Ok({"import", "db", Table(), "more.csv", "--key", "old"});
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnENEA_secret\" FROM " + Quoted() + " ORDER BY id",
                  "--key", "old", "--format", "csv"}),
              "TnENEA_secret\r\n秘密1\r\n秘密2\r\n秘密3\r\n秘密4\r\n");
}

INSTANTIATE_TEST_SUITE_P(Names, ToolTableNameTest,
                         testing::Values("select", "values", "we\"ird name; --"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so they come from the position in Values; a new table name
                             // needs its own branch here.
                             return std::string(info.index == 0   ? "Select"
                                                : info.index == 1 ? "Values"
                                                                  : "OddCharacters");
                         });

}  // namespace
