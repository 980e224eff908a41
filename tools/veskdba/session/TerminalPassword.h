// A password typed on the terminal, as psql asks for one: the prompt and the
// answer go through /dev/tty, never echoed, whatever stdin and stdout are.
#ifndef TOOLS_VESKDBA_TERMINALPASSWORD_H_
#define TOOLS_VESKDBA_TERMINALPASSWORD_H_

#include <optional>
#include <string>

namespace veskdba {

// Wipes the text it holds when it ends.
class Secret {
  public:
    explicit Secret(std::string text);
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

// Shows `prompt` and reads one line with echo off; none when the process
// has no terminal. Throws ToolError when the terminal fails.
std::optional<Secret> AskPassword(const std::string& prompt);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_TERMINALPASSWORD_H_
