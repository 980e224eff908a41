/*
 * Checks how CommandLine::Parse sorts words into positionals, option values and flags, and which
 * lists it refuses with UsageError. Each test passes a word list with its table of OptionSpec,
 * then asks the parsed line through its accessors.
 */
#include "commands/CommandLine.h"

#include <gtest/gtest.h>

#include "ToolError.h"

namespace veskdba {
namespace {

// The first flag says that the option takes a value; a third one, left out here, lets it repeat.
const std::vector<OptionSpec> kOptions = {{"--key", true}, {"--plain-names", false}};

TEST(CommandLineTest, SplitsArgumentsAndOptionsInBothSpellings) {
    // "-5" stays a positional. After "--" even "--key" and "-h" are positionals, so WantsHelp()
    // stays false.
    const CommandLine line =
        CommandLine::Parse({"db", "--key=k", "-5", "--plain-names", "--", "--key", "-h"}, kOptions);
    EXPECT_EQ(line.Positionals(), (std::vector<std::string>{"db", "-5", "--key", "-h"}));
    EXPECT_EQ(line.Value("--key"), "k");
    EXPECT_TRUE(line.Has("--plain-names"));
    EXPECT_FALSE(line.WantsHelp());
    EXPECT_EQ(CommandLine::Parse({"--key", "a=b"}, kOptions).Value("--key"), "a=b");
    EXPECT_TRUE(CommandLine::Parse({"x", "-h"}, kOptions).WantsHelp());
}

TEST(CommandLineTest, RefusesMalformedOptions) {
    const std::vector<std::vector<std::string>> cases = {
        {"--unknown"}, {"--key"}, {"--key", "a", "--key", "b"}, {"--plain-names=yes"}};
    for (const auto& words : cases) {
        EXPECT_THROW(CommandLine::Parse(words, kOptions), UsageError) << words.front();
    }
}

TEST(CommandLineTest, KeepsEveryValueOfARepeatableOption) {
    const std::vector<OptionSpec> options = {{"--key", true, true}, {"--format", true}};
    const CommandLine line =
        CommandLine::Parse({"--key", "a", "db", "--key=b", "--format", "json"}, options);
    // Values come in command line order whichever spelling gave them, and Value() returns the
    // first.
    EXPECT_EQ(line.Values("--key"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(line.Value("--key"), "a");
    EXPECT_EQ(line.Values("--format"), (std::vector<std::string>{"json"}));
    EXPECT_TRUE(line.Values("--missing").empty());
    EXPECT_THROW(CommandLine::Parse({"--format", "a", "--format", "b"}, options), UsageError);
}

}  // namespace
}  // namespace veskdba
