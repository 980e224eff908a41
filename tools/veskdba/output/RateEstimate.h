// The rate of a long transfer, for the time it has left: measured over
// windows of half a second, the first of which (connecting, proving keys,
// warming caches) is left out, and smoothed so that one slow or fast window
// moves it little. Until two windows have been measured it tells nothing
// rather than a guess.
#ifndef TOOLS_VESKDBA_RATEESTIMATE_H_
#define TOOLS_VESKDBA_RATEESTIMATE_H_

#include <optional>

namespace veskdba {

class RateEstimate {
  public:
    // The transfer starts at `startSeconds` with `first` units done (by an
    // earlier run), which the rate leaves out.
    explicit RateEstimate(double startSeconds = 0.0, unsigned long long first = 0)
        : m_windowStart(startSeconds), m_windowDone(first) {}

    // `done` units at `seconds`, both never less than before.
    void Sample(double seconds, unsigned long long done);
    // Units per second, once it means something.
    std::optional<double> Rate() const;

  private:
    double m_windowStart;
    unsigned long long m_windowDone;
    int m_windows = 0;  // closed so far, the warm-up one included
    double m_rate = 0.0;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_RATEESTIMATE_H_
