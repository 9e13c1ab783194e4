// Grouping the logged pairs by entry: each group keeps the log's order.

#include "model/pair_groups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using Words = std::vector<std::uint32_t>;

Words wordsOf(std::span<const std::uint32_t> group) { return Words(group.begin(), group.end()); }

TEST(GroupByEntry, KeepsTheLogOrderWithinEachEntry) {
  const std::vector<EntryWordPair> log = {{2, 7}, {0, 1}, {2, 3}, {0, 9}, {2, 5}};
  const PairGroups groups = groupByEntry(log, 4);
  EXPECT_EQ((Words{1, 9}), wordsOf(groups.group(0)));
  EXPECT_EQ(Words{}, wordsOf(groups.group(1)));  // an entry with no pair logged
  EXPECT_EQ((Words{7, 3, 5}), wordsOf(groups.group(2)));
  EXPECT_EQ(Words{}, wordsOf(groups.group(3)));
  EXPECT_EQ((Words{1, 9, 7, 3, 5}), groups.words);
}

TEST(GroupByEntry, ManyPairsGroupAsAStableSortByEntry) {
  // Far more pairs than the grouping takes in one stretch, with entries near and far.
  std::vector<EntryWordPair> log;
  std::uint32_t x = 12345;
  for (std::uint32_t i = 0; i < 5000; ++i) {
    x = x * 1103515245 + 12345;
    log.push_back({(x >> 16) % 300, i});
  }
  std::vector<EntryWordPair> sorted = log;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](EntryWordPair a, EntryWordPair b) { return a.entry < b.entry; });
  Words expected;
  for (const EntryWordPair pair : sorted) expected.push_back(pair.word);

  const PairGroups groups = groupByEntry(log, 300);
  EXPECT_EQ(expected, groups.words);
  for (std::size_t e = 0; e < 300; ++e) {
    for (const std::uint32_t word : groups.group(e)) ASSERT_EQ(e, log[word].entry) << word;
  }
}

TEST(GroupByEntry, NoPairsGiveEmptyGroups) {
  EXPECT_TRUE(groupByEntry({}, 0).words.empty());
  EXPECT_TRUE(groupByEntry({}, 2).group(1).empty());
}

}  // namespace
