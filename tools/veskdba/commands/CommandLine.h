// The words after the command name: positional arguments and --options,
// "--name value" or "--name=value"; "--" ends options. An option is given at
// most once unless it is repeatable.
#ifndef TOOLS_VESKDBA_COMMANDLINE_H_
#define TOOLS_VESKDBA_COMMANDLINE_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veskdba {

struct OptionSpec {
    const char* name;  // with its leading "--"
    bool takesValue;
    bool repeatable = false;        // may be given again, each value kept
    const char* choices = nullptr;  // the values it takes, apart by spaces; null: any (a file)
};

class CommandLine {
  public:
    // Throws UsageError on an option not in `options`, one given twice that
    // is not repeatable, or one that lacks its value. --help and -h are
    // always known.
    static CommandLine Parse(const std::vector<std::string>& words,
                             const std::vector<OptionSpec>& options);

    const std::vector<std::string>& Positionals() const { return m_positionals; }
    bool Has(const std::string& name) const { return m_options.count(name) != 0; }
    // The value of an option given once; the first of a repeatable one.
    std::optional<std::string> Value(const std::string& name) const;
    // Every value of an option, in the order given; none when it is absent.
    std::vector<std::string> Values(const std::string& name) const;
    bool WantsHelp() const { return Has("--help"); }

  private:
    std::vector<std::string> m_positionals;
    std::map<std::string, std::vector<std::string>> m_options;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_COMMANDLINE_H_
