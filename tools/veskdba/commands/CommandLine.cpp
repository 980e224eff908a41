/*
 * Splits a command's words into positional arguments and options in one pass, checks each option
 * against the command's list, and throws UsageError at the first word that does not fit. Parse
 * fills the two containers; Value and Values only read them afterwards.
 */
#include "commands/CommandLine.h"

#include "ToolError.h"

namespace veskdba {
namespace {

// The pointer leads into `options`, so it holds only while that list lives and is not changed.
const OptionSpec* FindOption(const std::vector<OptionSpec>& options, const std::string& name) {
    for (const OptionSpec& option : options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

}  // namespace

CommandLine CommandLine::Parse(const std::vector<std::string>& words,
                               const std::vector<OptionSpec>& options) {
    static const OptionSpec kHelp{"--help", false};
    CommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" or a negative number such as a row id is an argument.
        if (optionsEnded || word.compare(0, 2, "--") != 0) {
            if (!optionsEnded && word == "-h") {
                line.m_options["--help"].emplace_back();
            } else {
                line.m_positionals.push_back(word);
            }
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = word.find('=');
        // Without '=' the count is npos and the name is the whole word. Only the first '=' splits:
        // "--key=a=b" gives the value "a=b".
        const std::string name = word.substr(0, equals);
        const OptionSpec* option = name == kHelp.name ? &kHelp : FindOption(options, name);
        if (option == nullptr) throw UsageError("unknown option " + name);
        if (line.Has(name) && !option->repeatable) throw UsageError(name + " is given twice");
        std::string value;
        if (option->takesValue) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                // The next word is taken whatever it looks like, so "--key --file" makes "--file"
                // the key's value.
                value = words[++i];
            } else {
                throw UsageError(name + " needs a value");
            }
        } else if (equals != std::string::npos) {
            throw UsageError(name + " takes no value");
        }
        // A flag stores an empty string, so Has finds it and front() in Value has an element to
        // return.
        line.m_options[name].push_back(value);
    }
    return line;
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
    const auto found = m_options.find(name);
    if (found == m_options.end()) return std::nullopt;
    return found->second.front();
}

std::vector<std::string> CommandLine::Values(const std::string& name) const {
    const auto found = m_options.find(name);
    return found == m_options.end() ? std::vector<std::string>() : found->second;
}

}  // namespace veskdba
