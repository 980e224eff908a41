#include "output/ProgressBar.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "output/RateEstimate.h"

namespace veskdba {
namespace {

TEST(ProgressBarTest, ShowsRowsRateAndTimeLeft) {
    EXPECT_EQ(ProgressBar::Format(250, 1000, 50.0),
              "[######------------------] 250/1000 rows  50 rows/s  0:15 left");
    EXPECT_EQ(ProgressBar::Format(100, 100, 50.0),
              "[########################] 100/100 rows  50 rows/s  0:00 left");
    EXPECT_EQ(ProgressBar::Format(1, 10001, 1.0),
              "[------------------------] 1/10001 rows  1 rows/s  2:46:40 left");
}

TEST(ProgressBarTest, StartsWithoutRateAndCopesWithGrowingTables) {
    EXPECT_EQ(ProgressBar::Format(0, 10, std::nullopt),
              "[------------------------] 0/10 rows  -- rows/s  --:-- left");
    EXPECT_EQ(ProgressBar::Format(12, 10, 12.0),
              "[########################] 12/12 rows  12 rows/s  0:00 left");
    EXPECT_EQ(ProgressBar::Format(0, 0, std::nullopt),
              "[########################] 0/0 rows  -- rows/s  --:-- left");
}

TEST(ProgressBarTest, CountsBytesInMegabytesFromOneOn) {
    EXPECT_EQ(ProgressBar::Format(500, 2000, std::nullopt, ProgressUnit::Bytes),
              "[######------------------] 500/2000 bytes  -- MB/s  --:-- left");
    EXPECT_EQ(ProgressBar::Format(75000000, 300000000, 2500000.0, ProgressUnit::Bytes),
              "[######------------------] 75.0/300.0 MB  2.5 MB/s  1:30 left");
}

// Rows of a query, whose count is not known before they are read.
TEST(ProgressBarTest, WithoutATotalShowsWhatIsDoneAndTheRate) {
    EXPECT_EQ(ProgressBar::Format(1200, ProgressBar::kUnknownTotal, std::nullopt),
              "1200 rows  -- rows/s");
    EXPECT_EQ(ProgressBar::Format(1200, ProgressBar::kUnknownTotal, 400.0),
              "1200 rows  400 rows/s");
    EXPECT_EQ(ProgressBar::Format(2500000, ProgressBar::kUnknownTotal, 1e6, ProgressUnit::Bytes),
              "2.5 MB  1.0 MB/s");
}

// The samples of a transfer as (seconds, units done); the rate the estimate
// gives after them, or none.
struct RateCase {
    const char* what;
    std::vector<std::pair<double, unsigned long long>> samples;
    std::optional<double> rate;
};

// A slow start (connecting, proving a key) or a pause must not make the
// estimate jump: rekey once showed 37:49 left at first for a 50 s job.
TEST(RateEstimateTest, TellsNothingUntilMeaningfulAndLeavesTheWarmUpOut) {
    const RateCase cases[] = {
        {"nothing in the first second", {{0.1, 10}, {0.4, 400}, {0.9, 900}}, std::nullopt},
        // 0.6 s of warm-up with 6 rows, then 1000 rows a second.
        {"a slow first window is left out", {{0.6, 6}, {1.1, 506}, {1.6, 1006}}, 1000.0},
        {"samples shorter than a window wait", {{0.6, 6}, {1.1, 506}, {1.3, 2000}}, std::nullopt},
    };
    for (const RateCase& c : cases) {
        RateEstimate estimate;
        for (const auto& [seconds, done] : c.samples) estimate.Sample(seconds, done);
        ASSERT_EQ(estimate.Rate().has_value(), c.rate.has_value()) << c.what;
        if (c.rate) {
            EXPECT_NEAR(*estimate.Rate(), *c.rate, 1e-6) << c.what;
        }
    }
}

TEST(RateEstimateTest, OneOddWindowMovesTheEstimateLittle) {
    RateEstimate estimate;
    unsigned long long done = 0;
    for (int window = 1; window <= 6; ++window) estimate.Sample(0.5 * window, done += 500);
    EXPECT_NEAR(*estimate.Rate(), 1000.0, 1e-6);
    estimate.Sample(3.5, done);  // a window in which nothing was done
    EXPECT_NEAR(*estimate.Rate(), 700.0, 1e-6);
    for (int window = 8; window <= 20; ++window) estimate.Sample(0.5 * window, done += 500);
    EXPECT_NEAR(*estimate.Rate(), 1000.0, 5.0);
}

// A run that goes on from an earlier one: the rate counts this run's units
// alone.
TEST(RateEstimateTest, LeavesTheUnitsOfAnEarlierRunOut) {
    RateEstimate estimate(0.0, 1000);
    estimate.Sample(0.5, 1000);
    estimate.Sample(1.0, 1025);
    estimate.Sample(1.5, 1050);
    EXPECT_NEAR(*estimate.Rate(), 50.0, 1e-6);
}

TEST(ProgressBarTest, DisabledBarWritesNothing) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ProgressBar bar(out, false, 10);
    for (unsigned long long done = 1; done <= 10; ++done) bar.Advance(done);
    bar.Finish();
    std::fclose(out);
    EXPECT_EQ(size, 0u);
    std::free(text);
}

}  // namespace
}  // namespace veskdba
