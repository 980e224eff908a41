// A one-line progress bar on a terminal: rows done of all rows, rows per
// second and the time left. Silent when disabled, so that output that goes to
// a file or a pipe carries no control characters.
#ifndef TOOLS_VESKDBA_PROGRESSBAR_H_
#define TOOLS_VESKDBA_PROGRESSBAR_H_

#include <chrono>
#include <cstdio>
#include <string>

namespace veskdba {

class ProgressBar {
  public:
    // `first`: the rows that were done before this bar started (by an
    // earlier run), which the rate leaves out.
    ProgressBar(std::FILE* out, bool enabled, unsigned long long total,
                unsigned long long first = 0);
    // Finishes a bar not yet finished, so that an error begins a line.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws at most ten times a second, and always for the last row.
    void Advance(unsigned long long done);
    // Ends the line, leaving the final state on the screen. Once only; later
    // calls do nothing.
    void Finish();

    // The line for `done` of `total` rows after `elapsedSeconds`, of which
    // `first` were done before they started.
    static std::string Format(unsigned long long done, unsigned long long total,
                              double elapsedSeconds, unsigned long long first = 0);

  private:
    using Clock = std::chrono::steady_clock;

    void Draw(unsigned long long done);

    std::FILE* m_out;
    bool m_enabled;
    unsigned long long m_total;
    unsigned long long m_first;
    unsigned long long m_done;
    bool m_finished = false;
    bool m_drawn = false;
    unsigned long long m_drawnDone = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_PROGRESSBAR_H_
