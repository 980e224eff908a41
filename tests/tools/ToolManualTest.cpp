// veskdba --version, and the manual page that the build makes from the help
// texts: it must keep up with them as commands and options change.
#include <algorithm>
#include <sstream>

#include "ToolRunner.h"

namespace {

// Runs of white space as one space, none at the ends.
std::string Words(const std::string& text) {
    std::istringstream in(text);
    std::string words;
    std::string word;
    while (in >> word) words += (words.empty() ? "" : " ") + word;
    return words;
}

// One line of roff text as its reader gets it: escapes undone.
std::string LineText(const std::string& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            text += line[i];
        } else if (line[++i] == 'f') {
            ++i;  // a font change
        } else if (line[i] == 'e') {
            text += '\\';
        } else if (line[i] != '&') {
            text += line[i];  // \- and the like
        }
    }
    return text;
}

// The text of a roff page as its reader gets it, in Words: requests and
// comments dropped, escapes undone.
std::string PageText(const std::string& roff) {
    std::istringstream lines(roff);
    std::string text;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '.' || line[0] == '\'') continue;
        text += LineText(line) + '\n';
    }
    return Words(text);
}

// The roff lines of the page's section `title`, without its heading.
std::vector<std::string> SectionLines(const std::string& roff, const std::string& title) {
    std::istringstream lines(roff);
    std::vector<std::string> section;
    bool inside = false;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            inside = line == ".SH " + title;
        } else if (inside) {
            section.push_back(line);
        }
    }
    return section;
}

// The commands shown under EXAMPLES, each with the lines that go on after a
// backslash joined to it.
std::vector<std::string> ExampleCommands(const std::string& roff) {
    std::vector<std::string> commands;
    bool shown = false;
    bool continued = false;
    for (const std::string& line : SectionLines(roff, "EXAMPLES")) {
        if (line == ".nf" || line == ".fi") {
            shown = line == ".nf";
            continue;
        }
        if (!shown) continue;
        std::string text = LineText(line);
        const bool goesOn = !text.empty() && text.back() == '\\';
        if (goesOn) text.pop_back();
        if (continued) {
            commands.back() += " " + text;
        } else {
            commands.push_back(text);
        }
        continued = goesOn;
    }
    return commands;
}

// A command line split into words as a shell splits it, for double quotes.
std::vector<std::string> ShellWords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// The first word of each line under "commands:" in the overview.
std::vector<std::string> CommandsOf(const std::string& overview) {
    std::istringstream lines(overview);
    std::vector<std::string> commands;
    bool listing = false;
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "commands:") {
            listing = true;
        } else if (line.empty()) {
            listing = false;
        } else if (listing) {
            const std::string words = Words(line);
            commands.push_back(words.substr(0, words.find(' ')));
        }
    }
    return commands;
}

class ToolManualTest : public ToolTest {};

TEST_F(ToolManualTest, VersionIsTheProjectsForToolAndLibrary) {
    const ToolResult result = Run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "veskdba " VESKDBA_PROJECT_VERSION "\nVeskDBAccess " VESKDBA_PROJECT_VERSION "\n");
}

TEST_F(ToolManualTest, ManPageHoldsTheOverviewAndEveryCommandsHelp) {
    const std::string page = PageText(TempDirTest::ReadFile(VESKDBA_MAN_PAGE));
    ASSERT_FALSE(page.empty()) << VESKDBA_MAN_PAGE;
    const std::string overview = Ok({"--help"});
    EXPECT_TRUE(Contains(page, Words(overview.substr(overview.find("\n\n")))));
    const std::vector<std::string> commands = CommandsOf(overview);
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : commands) {
        // The usage line heads the command's part of the page, the rest follows it.
        const std::string help = Ok({command, "--help"});
        ASSERT_EQ(help.rfind("usage: ", 0), 0u) << command;
        EXPECT_TRUE(Contains(page, Words(help.substr(7)))) << command;
    }
}

TEST_F(ToolManualTest, ManPageEndsWithTheSectionsAfterTheCommands) {
    const std::string roff = TempDirTest::ReadFile(VESKDBA_MAN_PAGE);
    size_t at = roff.find("\n.SH COMMANDS\n");
    ASSERT_NE(at, std::string::npos);
    for (const char* title : {"EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"}) {
        at = roff.find(std::string("\n.SH ") + title + "\n", at);
        ASSERT_NE(at, std::string::npos) << title;
        EXPECT_FALSE(SectionLines(roff, title).empty()) << title;
    }
}

// Each status the tool exits with is one that EXIT STATUS explains.
TEST_F(ToolManualTest, ManPageExplainsTheExitStatuses) {
    const std::string roff = TempDirTest::ReadFile(VESKDBA_MAN_PAGE);
    std::string explained;
    for (const std::string& line : SectionLines(roff, "EXIT STATUS")) explained += line + "\n";
    const struct {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{"--version"}, 0},
        {{"sql", "db", "CREATE TABLE t (id INTEGER)"}, 0},
        {{"query", "db", "SELECT * FROM no_such_table"}, 1},
        {{"keygen"}, 2},
        {{"no-such-command"}, 2},
        {{"query", "db", "SELECT 1", "--no-such-option"}, 2},
    };
    for (const auto& c : cases) {
        const ToolResult result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments[0] << ": " << result.err;
        EXPECT_TRUE(Contains(explained, ".TP\n\\fB" + std::to_string(c.status) + "\\fR\n"))
            << c.status;
    }
}

// The examples name commands of the overview and options of their help, and
// those on SQLite files run as shown, one after the other.
TEST_F(ToolManualTest, ManPageExamplesRunAsShown) {
    const std::string roff = TempDirTest::ReadFile(VESKDBA_MAN_PAGE);
    const std::vector<std::string> examples = ExampleCommands(roff);
    ASSERT_FALSE(examples.empty());
    const std::vector<std::string> commands = CommandsOf(Ok({"--help"}));
    WriteFile("photo.png", RandomBytes(20000, 1));  // as large as a small photo
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        std::vector<std::string> words = ShellWords(example);
        ASSERT_GE(words.size(), 2u);
        ASSERT_EQ(words[0], "veskdba");
        words.erase(words.begin());
        ASSERT_NE(std::find(commands.begin(), commands.end(), words[0]), commands.end());
        const std::string help = Ok({words[0], "--help"});
        for (const std::string& word : words) {
            if (word.rfind("--", 0) != 0) continue;
            EXPECT_TRUE(Contains(help, "  " + word + " ") || Contains(help, "  " + word + "\n"))
                << word;
        }
        if (std::find(words.begin(), words.end(), "--provider") != words.end()) continue;
        const ToolResult result = Run(words);
        EXPECT_EQ(result.status, 0) << result.err;
    }
    EXPECT_EQ(ReadFile("copy.png"), ReadFile("photo.png"));
}

}  // namespace
