// The runs of written rowids hold exactly the rowids put in, in whatever
// order they come, up to the ends of the rowid range.
#include "tarn/dbaccess/sqlite/RowidSet.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

namespace tarn::dbaccess {
namespace {

TEST(RowidSetTest, HoldsWhatWasPutInWhateverTheOrder) {
    const std::vector<std::vector<long long>> orders = {
        {1, 2, 3, 4, 5},
        {5, 4, 3, 2, 1},
        {1, 3, 5, 2, 4},           // gaps filled later join the runs on both sides
        {10, 11, 1, 2, 12, 3, 3},  // the last run is not the highest; one twice
        {4, 6, 5, 8, 7, 1},
        {-2, -1, 0, 1},
        {LLONG_MAX - 1, LLONG_MAX, LLONG_MIN, LLONG_MIN + 1},
    };
    for (const std::vector<long long>& order : orders) {
        RowidSet set;
        std::set<long long> expected;
        EXPECT_TRUE(set.empty());
        for (long long rowid : order) {
            set.Insert(rowid);
            expected.insert(rowid);
            for (long long probe : expected) {
                std::vector<long long> near = {probe};
                if (probe > LLONG_MIN) near.push_back(probe - 1);
                if (probe < LLONG_MAX) near.push_back(probe + 1);
                for (long long candidate : near) {
                    EXPECT_EQ(set.Contains(candidate), expected.count(candidate) == 1) << candidate;
                }
            }
        }
        EXPECT_FALSE(set.empty());
    }
}

}  // namespace
}  // namespace tarn::dbaccess
