#include "output/RateEstimate.h"

namespace veskdba {
namespace {

constexpr double kWindowSeconds = 0.5;
// The weight of the newest window: the estimate follows a lasting change of
// pace within a few seconds.
constexpr double kNewWeight = 0.3;
// The warm-up window and then two measured.
constexpr int kWindowsBeforeRate = 3;

}  // namespace

void RateEstimate::Sample(double seconds, unsigned long long done) {
    const double length = seconds - m_windowStart;
    if (length < kWindowSeconds) return;
    const double windowRate = static_cast<double>(done - m_windowDone) / length;
    if (m_windows == 1) {
        m_rate = windowRate;
    } else if (m_windows > 1) {
        m_rate = kNewWeight * windowRate + (1.0 - kNewWeight) * m_rate;
    }
    ++m_windows;
    m_windowStart = seconds;
    m_windowDone = done;
}

std::optional<double> RateEstimate::Rate() const {
    if (m_windows < kWindowsBeforeRate || m_rate <= 0.0) return std::nullopt;
    return m_rate;
}

}  // namespace veskdba
