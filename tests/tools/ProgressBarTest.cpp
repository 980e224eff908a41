#include "output/ProgressBar.h"

#include <gtest/gtest.h>

namespace veskdba {
namespace {

TEST(ProgressBarTest, ShowsRowsRateAndTimeLeft) {
    EXPECT_EQ(ProgressBar::Format(250, 1000, 5.0),
              "[######------------------] 250/1000 rows  50 rows/s  0:15 left");
    EXPECT_EQ(ProgressBar::Format(100, 100, 2.0),
              "[########################] 100/100 rows  50 rows/s  0:00 left");
    EXPECT_EQ(ProgressBar::Format(1, 10001, 1.0),
              "[------------------------] 1/10001 rows  1 rows/s  2:46:40 left");
}

TEST(ProgressBarTest, StartsWithoutRateAndCopesWithGrowingTables) {
    EXPECT_EQ(ProgressBar::Format(0, 10, 0.0),
              "[------------------------] 0/10 rows  -- rows/s  --:-- left");
    EXPECT_EQ(ProgressBar::Format(12, 10, 1.0),
              "[########################] 12/12 rows  12 rows/s  0:00 left");
    EXPECT_EQ(ProgressBar::Format(0, 0, 1.0),
              "[########################] 0/0 rows  -- rows/s  --:-- left");
}

// A run that goes on from an earlier one: the rate and the time left count
// this run's rows alone.
TEST(ProgressBarTest, LeavesTheRowsOfAnEarlierRunOutOfTheRate) {
    EXPECT_EQ(ProgressBar::Format(1250, 2000, 5.0, 1000),
              "[###############---------] 1250/2000 rows  50 rows/s  0:15 left");
    EXPECT_EQ(ProgressBar::Format(1000, 2000, 5.0, 1000),
              "[############------------] 1000/2000 rows  -- rows/s  --:-- left");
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
