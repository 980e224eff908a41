// A one-line progress bar on a terminal: rows or bytes done of all, the rate
// and the time left. Silent when disabled, so that output that goes to a file
// or a pipe carries no control characters. While a bar lives, Ctrl-C stops
// the work at its next step with a message of what was kept.
#ifndef TOOLS_VESKDBA_PROGRESSBAR_H_
#define TOOLS_VESKDBA_PROGRESSBAR_H_

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "output/Interruption.h"
#include "output/RateEstimate.h"

namespace veskdba {

enum class ProgressUnit { Rows, Bytes };

class ProgressBar {
  public:
    // A total not known beforehand: the line shows what is done and the rate.
    static constexpr unsigned long long kUnknownTotal = ~0ULL;

    // `first`: the units that were done before this bar started (by an
    // earlier run), which the rate leaves out.
    ProgressBar(std::FILE* out, bool enabled, unsigned long long total,
                unsigned long long first = 0, ProgressUnit unit = ProgressUnit::Rows);
    // Finishes a bar not yet finished, so that an error begins a line.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws at most ten times a second, and always for the last unit.
    // Throws InterruptedError, with the words of SetKept, once SIGINT came.
    void Advance(unsigned long long done);
    // Advance without the check for SIGINT, for code that must not throw.
    void Show(unsigned long long done);
    // Ends the line, leaving the final state on the screen. Once only; later
    // calls do nothing.
    void Finish();
    // What stays done when the work is interrupted now, such as "nothing was
    // changed" (the default).
    void SetKept(std::string kept) { m_kept = std::move(kept); }

    // The line for `done` of `total` at `rate` units a second, none while
    // the rate is not yet known.
    static std::string Format(unsigned long long done, unsigned long long total,
                              std::optional<double> rate, ProgressUnit unit = ProgressUnit::Rows);

  private:
    using Clock = std::chrono::steady_clock;

    void Draw(unsigned long long done);

    std::FILE* m_out;
    bool m_enabled;
    unsigned long long m_total;
    ProgressUnit m_unit;
    unsigned long long m_done;
    bool m_finished = false;
    bool m_drawn = false;
    unsigned long long m_drawnDone = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
    RateEstimate m_rate;
    std::string m_kept = "nothing was changed";
    InterruptWatch m_interrupts;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_PROGRESSBAR_H_
