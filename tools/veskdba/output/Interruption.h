// Ctrl-C during a long transfer: the first SIGINT asks the transfer to stop
// at its next step, so that it can roll back what is under way and say what
// was kept; a second one ends the tool at once, as SIGINT does otherwise.
#ifndef TOOLS_VESKDBA_INTERRUPTION_H_
#define TOOLS_VESKDBA_INTERRUPTION_H_

#include <signal.h>

#include "ToolError.h"

namespace veskdba {

// Thrown by the step that found SIGINT asked for; the tool exits with 130.
class InterruptedError : public ToolError {
  public:
    using ToolError::ToolError;
};

// Catches SIGINT while it lives, and gives back the handling it found.
class InterruptWatch {
  public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Whether a SIGINT came since the first watch began.
    static bool Requested();

  private:
    struct sigaction m_previous;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_INTERRUPTION_H_
