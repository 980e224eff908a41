#include "output/Interruption.h"

namespace veskdba {
namespace {

volatile sig_atomic_t g_requested = 0;

extern "C" void NoteInterrupt(int) { g_requested = 1; }

}  // namespace

InterruptWatch::InterruptWatch() {
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // The handler is taken back as it runs: a second SIGINT ends the tool.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &m_previous);
}

InterruptWatch::~InterruptWatch() { sigaction(SIGINT, &m_previous, nullptr); }

bool InterruptWatch::Requested() { return g_requested != 0; }

}  // namespace veskdba
