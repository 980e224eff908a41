#include "output/ProgressBar.h"

#include <cmath>

namespace veskdba {
namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
    const auto total = static_cast<unsigned long long>(std::llround(seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", total / 60, total % 60);
    }
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, unsigned long long total,
                         unsigned long long first)
    : m_out(out),
      m_enabled(enabled),
      m_total(total),
      m_first(first),
      m_done(first),
      m_start(Clock::now()),
      m_lastDraw(m_start) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Advance(unsigned long long done) {
    m_done = done;
    if (!m_enabled) return;
    const Clock::time_point now = Clock::now();
    if (done < m_total && m_drawn && now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    Draw(done);
}

void ProgressBar::Finish() {
    if (!m_enabled || m_finished) return;
    m_finished = true;
    if (!m_drawn || m_drawnDone != m_done) Draw(m_done);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void ProgressBar::Draw(unsigned long long done) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    // \r returns to the line's start and \x1b[K clears what a longer line left.
    std::fprintf(m_out, "\r%s\x1b[K", Format(done, m_total, elapsed, m_first).c_str());
    std::fflush(m_out);
    m_drawn = true;
    m_drawnDone = done;
}

std::string ProgressBar::Format(unsigned long long done, unsigned long long total,
                                double elapsedSeconds, unsigned long long first) {
    if (done > total) total = done;  // rows added while the work ran
    const double fraction =
        total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] ";
    char counts[96];
    std::snprintf(counts, sizeof counts, "%llu/%llu rows", done, total);
    line += counts;
    if (elapsedSeconds <= 0.0 || done <= first) return line + "  -- rows/s  --:-- left";
    const double rate = static_cast<double>(done - first) / elapsedSeconds;
    char speed[48];
    std::snprintf(speed, sizeof speed, "  %.0f rows/s  ", rate);
    return line + speed + Duration(static_cast<double>(total - done) / rate) + " left";
}

}  // namespace veskdba
