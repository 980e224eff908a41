// The failure every command reports: what the tool was doing, in UTF-8, and
// the error records of the objects that failed.
#ifndef TOOLS_VESKDBA_TOOLERROR_H_
#define TOOLS_VESKDBA_TOOLERROR_H_

#include <stdexcept>
#include <string>
#include <vector>

namespace veskdba {

// One object's error record, its message already converted to UTF-8.
struct ErrorRecord {
    std::string module;
    std::string message;
    std::string code;              // empty when the report had none
    std::string explanation = "";  // English for a Japanese report: what failed, what to do
};

class ToolError : public std::runtime_error {
  public:
    explicit ToolError(const std::string& what, std::vector<ErrorRecord> records = {})
        : std::runtime_error(what), m_records(std::move(records)) {}

    const std::vector<ErrorRecord>& Records() const { return m_records; }

  private:
    std::vector<ErrorRecord> m_records;
};

// A command line the tool cannot run: reported with the command's usage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_TOOLERROR_H_
