// Training's successor counts: every pair counted across growth and past a slot's width.

#include "model/successor_counts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

#include "random.hpp"

namespace {

// Many entries, some with thousands of successors, so that tables grow, are outgrown and
// are reused, checked against a plain map.
TEST(SuccessorCounts, CountsEveryPairAcrossGrowth) {
  SuccessorCounts counts;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> expected;
  constexpr std::uint32_t kEntries = 300;
  for (std::uint32_t entry = 0; entry < kEntries; ++entry) counts.addEntry();
  Random random(7);
  for (int i = 0; i < 200'000; ++i) {
    // Entry e has about 20 * (e + 1) distinct successors.
    const auto entry = static_cast<std::uint32_t>(random() * kEntries);
    const auto word = static_cast<std::uint32_t>(random() * 20 * (entry + 1)) * 7919;
    const bool first = expected[{entry, word}]++ == 0;
    ASSERT_EQ(first, counts.add(entry, word)) << entry << " " << word;
  }
  for (const auto& [pair, count] : expected)
    EXPECT_EQ(count, counts.count(pair.first, pair.second));
  // A word never added is looked up to an empty slot, which every table keeps.
  for (std::uint32_t entry = 0; entry < kEntries; ++entry) EXPECT_EQ(0, counts.count(entry, 1));
}

TEST(SuccessorCounts, SmallTablesKeepAnEmptySlot) {
  SuccessorCounts counts;
  counts.addEntry();
  for (std::uint32_t word = 0; word < 6; ++word) {
    counts.add(0, word);
    EXPECT_EQ(0, counts.count(0, 100)) << word + 1 << " successors";
  }
}

TEST(SuccessorCounts, CountsPastTheWidthOfASlot) {
  BasicSuccessorCounts<std::uint8_t> counts;
  counts.addEntry();
  counts.addEntry();
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(i == 0, counts.add(1, 5));
    if (i % 2 == 0) counts.add(1, 6);
  }
  EXPECT_EQ(1000, counts.count(1, 5));
  EXPECT_EQ(500, counts.count(1, 6));
  EXPECT_EQ(0, counts.count(0, 5));
}

}  // namespace
