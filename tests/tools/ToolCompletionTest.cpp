// Bash completion as the shell runs it: the script sourced, the words of a
// command line given, and the candidates it offers read back.
#include <cstdio>
#include <set>
#include <sstream>

#include "ToolRunner.h"

namespace {

// Each Complete call starts a bash of its own inside Dir(), so file candidates come from there and
// no shell state carries over between calls.
class ToolCompletionTest : public ToolTest {
  protected:
    // The candidates for the last of `words`, the tool first among them.
    std::set<std::string> Complete(const std::vector<std::string>& words) const {
        // The tool takes index 0 of COMP_WORDS, so words.size() is the index of the last word:
        // {"query", "--f"} gives three entries and COMP_CWORD=2.
        std::string array = std::string("'") + VESKDBA_TOOL_PATH + "'";
        for (const std::string& word : words) array += " '" + word + "'";
        // The && chain makes a failed cd or source end bash with a nonzero status, which the
        // pclose check below reports.
        const std::string script = "cd '" + Dir().string() + "' && source '" +
                                   VESKDBA_COMPLETION_SCRIPT + "' && COMP_WORDS=(" + array +
                                   ") && COMP_CWORD=" + std::to_string(words.size()) +
                                   " && { _veskdba; printf '%s\\n' \"${COMPREPLY[@]}\"; }";
        // Error output is merged in, so a message from the script turns up as an unexpected
        // candidate.
        std::FILE* pipe = popen(("bash -c '" + Escaped(script) + "' 2>&1").c_str(), "r");
        std::set<std::string> candidates;
        if (pipe == nullptr) return candidates;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::string candidate(line);
            if (!candidate.empty() && candidate.back() == '\n') candidate.pop_back();
            // With an empty COMPREPLY printf still prints one blank line; dropping it yields the
            // empty set.
            if (!candidate.empty()) candidates.insert(candidate);
        }
        EXPECT_EQ(pclose(pipe), 0);
        return candidates;
    }

  private:
    // `text` inside single quotes of the shell.
    static std::string Escaped(const std::string& text) {
        std::string escaped;
        // Closes the quoted string, adds an escaped quote and opens it again, so a'b becomes
        // a'\''b.
        for (const char c : text) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return escaped;
    }
};

using Set = std::set<std::string>;

TEST_F(ToolCompletionTest, CompletesCommandsOptionsTheirValuesAndFiles) {
    if (testsupport::CurrentBackend() != testsupport::Backend::kSQLite) {
        GTEST_SKIP() << "needs no database; runs once";
    }
    WriteFile("keys.key", "");
    WriteFile("kind.sql", "");
    // Every command of the tool's own table, whatever it holds.
    Set commands;
    std::istringstream listed(Ok({"--complete"}));
    for (std::string name; std::getline(listed, name);) commands.insert(name);
    // Guards the comparisons below, which two empty sets would pass.
    EXPECT_TRUE(commands.count("query") == 1 && commands.count("demo") == 1);
    Set expected = commands;
    // Compared before the insert below: after help only the commands are offered, without help
    // itself or the options.
    EXPECT_EQ(Complete({"help", ""}), commands);
    expected.insert({"help", "--help", "--version"});
    EXPECT_EQ(Complete({""}), expected);

    // Bash splits words at an equals sign, so --format=j arrives as the three words "--format",
    // "=", "j".
    const struct {
        std::vector<std::string> words;
        Set candidates;
    } cases[] = {
        {{"bl"}, {"blob-get", "blob-put"}},
        {{"query", "--f"}, {"--file", "--format"}},
        {{"query", "db", "--format", ""}, {"table", "csv", "json", "jsonl"}},
        {{"query", "--format", "=", "j"}, {"json", "jsonl"}},
        {{"sql", "--provider", "P"}, {"PostgreSQL"}},
        {{"audit", "db", "t", "--format", ""}, {"table", "json"}},
        {{"insert", "--key", "k"}, {"keys.key", "kind.sql"}},
        {{"sql", "db", "--plain-names", "ki"}, {"kind.sql"}},
        {{"keygen", "--"}, {"--help"}},
        {{"nosuch", "--"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Complete(c.words), c.candidates) << c.words.front() << " " << c.words.back();
    }
}

}  // namespace
