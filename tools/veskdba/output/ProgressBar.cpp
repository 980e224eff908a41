/*
 * Keeps one status line up to date by overwriting it in place. Advance checks for an interrupt and
 * passes the count to Show, which records it, feeds the rate estimate and decides whether to draw;
 * Draw prints the text that Format composes, and Finish ends the line. A disabled bar still
 * records the count and still stops on an interrupt, but prints nothing.
 */
#include "output/ProgressBar.h"

#include <cmath>

namespace veskdba {
namespace {

constexpr int kBarWidth = 24;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// From here on, bytes are counted in megabytes.
constexpr unsigned long long kMegabyte = 1000 * 1000;

// Rounding to whole seconds comes first, so that it carries into the minutes: 59.6 gives "1:00",
// and 3725 gives "1:02:05".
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

// "done/total rows", or bytes, in megabytes from one on; with no total, what
// is done alone.
std::string Counts(unsigned long long done, std::optional<unsigned long long> total,
                   ProgressUnit unit) {
    // The total, where there is one, picks the unit, so both numbers share it from start to end:
    // 500000 of 2000000 bytes reads "0.5/2.0 MB".
    const bool megabytes = unit == ProgressUnit::Bytes && total.value_or(done) >= kMegabyte;
    const auto amount = [&](unsigned long long units) {
        char text[48];
        if (megabytes) {
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(units) / kMegabyte);
        } else {
            std::snprintf(text, sizeof text, "%llu", units);
        }
        return std::string(text);
    };
    const char* name = unit == ProgressUnit::Rows ? " rows" : megabytes ? " MB" : " bytes";
    return amount(done) + (total ? "/" + amount(*total) : "") + name;
}

// The rate, or "--" while it is not known.
std::string RateText(std::optional<double> rate, ProgressUnit unit) {
    const char* per = unit == ProgressUnit::Rows ? "rows/s" : "MB/s";
    if (!rate) return std::string("-- ") + per;
    char speed[48];
    if (unit == ProgressUnit::Rows) {
        std::snprintf(speed, sizeof speed, "%.0f %s", *rate, per);
    } else {
        std::snprintf(speed, sizeof speed, "%.1f %s", *rate / kMegabyte, per);
    }
    return speed;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, unsigned long long total,
                         unsigned long long first, ProgressUnit unit)
    : m_out(out),
      m_enabled(enabled),
      m_total(total),
      m_unit(unit),
      m_done(first),
      m_start(Clock::now()),
      m_lastDraw(m_start),
      m_rate(0.0, first) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Advance(unsigned long long done) {
    // The check comes before `done` is recorded, so the closing line shows the count of the
    // previous call. Finish ends that line before the exception can lead to a message.
    if (InterruptWatch::Requested()) {
        Finish();
        throw InterruptedError("interrupted: " + m_kept);
    }
    Show(done);
}

void ProgressBar::Show(unsigned long long done) {
    m_done = done;
    if (!m_enabled) return;
    const Clock::time_point now = Clock::now();
    m_rate.Sample(std::chrono::duration<double>(now - m_start).count(), done);
    // The first draw and a count at or past the total skip the wait. With kUnknownTotal the wait
    // holds to the end, and Finish draws a last count it held back.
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
    // \r returns to the line's start and \x1b[K clears what a longer line left.
    std::fprintf(m_out, "\r%s\x1b[K", Format(done, m_total, m_rate.Rate(), m_unit).c_str());
    // The line has no newline yet, so a buffered stream could hold it back.
    std::fflush(m_out);
    m_drawn = true;
    m_drawnDone = done;
}

std::string ProgressBar::Format(unsigned long long done, unsigned long long total,
                                std::optional<double> rate, ProgressUnit unit) {
    if (total == kUnknownTotal)
        return Counts(done, std::nullopt, unit) + "  " + RateText(rate, unit);
    // Without this the bar would outgrow its width and the unsigned total - done below would wrap.
    if (done > total) total = done;  // rows added while the work ran
    const double fraction =
        total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    // Rounds down: 50 of 200 fills 6 of 24 places, and 199 of 200 fills 23.
    const int filled = static_cast<int>(fraction * kBarWidth);
    const std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                             std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " +
                             Counts(done, total, unit) + "  " + RateText(rate, unit) + "  ";
    if (!rate) return line + "--:-- left";
    return line + Duration(static_cast<double>(total - done) / *rate) + " left";
}

}  // namespace veskdba
