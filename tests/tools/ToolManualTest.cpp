// veskdba --version, and the manual page that the build makes from the help
// texts: it must keep up with them as commands and options change.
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

// The text of a roff page as its reader gets it, in Words: requests and
// comments dropped, escapes undone.
std::string PageText(const std::string& roff) {
    std::istringstream lines(roff);
    std::string text;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '.' || line[0] == '\'') continue;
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
        text += '\n';
    }
    return Words(text);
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

}  // namespace
