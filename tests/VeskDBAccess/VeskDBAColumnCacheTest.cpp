#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeskDBAccess/VeskDBANameCache.h"
#include "VeskDBAccess/VeskDBANumberCache.h"
#include "platform/CString.h"

namespace {

TEST(NameCacheTest, KeepsItsOwnCopyOfEveryNameThroughGrowth) {
    CVeskDBANameCache<unsigned long> cache;
    for (unsigned long i = 0; i < 200; ++i) {
        // The caller's buffer is gone before the next lookup; long names live
        // outside the string object.
        std::string name = "TnEN64_a_column_name_longer_than_short_strings_" + std::to_string(i);
        cache.Add(name, i);
        name.assign(name.size(), 'x');
    }
    for (unsigned long i = 0; i < 200; ++i) {
        const std::string name =
            "TnEN64_a_column_name_longer_than_short_strings_" + std::to_string(i);
        const unsigned long* kept = cache.Find(name.c_str());
        ASSERT_NE(nullptr, kept) << name;
        EXPECT_EQ(i, *kept);
    }
    EXPECT_EQ(nullptr, cache.Find(std::string(60, 'x')));
}

TEST(NameCacheTest, ExactBytesAndFirstAnswerKept) {
    CVeskDBANameCache<int> cache;
    cache.Add("amount", 1);
    cache.Add("amount", 2);
    // The answer 0 under the empty name is a real entry: Find has to return a pointer to it, not
    // null.
    cache.Add("", 0);
    EXPECT_EQ(1, *cache.Find("amount"));
    EXPECT_EQ(nullptr, cache.Find("amoun")) << "right after the longer name was found";
    EXPECT_EQ(0, *cache.Find(""));
    EXPECT_EQ(nullptr, cache.Find("Amount"));
    EXPECT_EQ(nullptr, cache.Find("amoun"));
    EXPECT_EQ(nullptr, cache.Find("TnEN64_amount"));
}

// Numbers that share a slot, far beyond the table's size, and 0: in a cache
// whose first table is allocated, and in one whose first table is its own.
template <class Cache>
void KeepsCollidingAndLargeNumbersThroughGrowth() {
    Cache cache;
    EXPECT_EQ(nullptr, cache.Find(0));
    std::vector<unsigned long> numbers = {0, 16, 32, 1024, 0xFFFFFFFFul, 0xFFFFFFF0ul};
    for (unsigned long i = 1; i <= 100; ++i) numbers.push_back(i * 7);
    for (std::size_t kept = 0; kept < numbers.size(); ++kept) {
        CString name;
        name.Format("column %lu", numbers[kept]);
        cache.Add(numbers[kept], name);
        // Every number kept so far, also across the move out of a first table.
        for (std::size_t i = 0; i <= kept; ++i) {
            name.Format("column %lu", numbers[i]);
            const CString* found = cache.Find(numbers[i]);
            ASSERT_NE(nullptr, found) << numbers[i] << " after " << kept + 1;
            EXPECT_EQ(name, *found);
        }
    }
    EXPECT_EQ(nullptr, cache.Find(1));
    EXPECT_EQ(nullptr, cache.Find(48));
    EXPECT_EQ(nullptr, cache.Find(0xFFFFFFFEul));
}

TEST(NumberCacheTest, CollidingAndLargeNumbersThroughGrowth) {
    KeepsCollidingAndLargeNumbersThroughGrowth<CVeskDBANumberCache<CString>>();
    KeepsCollidingAndLargeNumbersThroughGrowth<CVeskDBANumberCache<CString, 8>>();
}

TEST(NumberCacheTest, FirstAnswerKept) {
    CVeskDBANumberCache<int> cache;
    // An answer equal to 0 must still occupy the entry; if it passed for an empty one, the later 5
    // would replace it.
    cache.Add(3, 0);
    cache.Add(3, 5);
    ASSERT_NE(nullptr, cache.Find(3));
    EXPECT_EQ(0, *cache.Find(3));
}

}  // namespace
