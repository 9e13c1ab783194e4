// StateTable: the table as stored, read back entry by entry, with its percentages made
// from the counts and its group maxima from the records' percentages.

#include "model/state_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace {

template <class T>
Block<T> blockOf(const std::vector<T>& values) {
  Block<T> block(values.size());
  std::copy(values.begin(), values.end(), block.data());
  return block;
}

// The corpus "x a b a c" (markov.hpp's example): entries x, a, b; c only last, id 3.
StateTable exampleTable() {
  WordList words;
  for (const char* word : {"x", "a", "b", "c"}) words.push_back(word);
  const std::vector<double> probs = {percentOf(1, 5), percentOf(1, 5), percentOf(1, 5),
                                     percentOf(1, 5)};
  return StateTable(5, std::move(words), {0, 1, 3, 4}, blockOf<StateTable::Id>({1, 2, 3, 1}),
                    blockOf(probs), {1, 2, 1});
}

TEST(StateTable, ReadsBackEachEntrysOwnRecords) {
  const StateTable table = exampleTable();
  ASSERT_EQ(3u, table.size());
  EXPECT_EQ("c", table.word(3));  // the last word, by the id past the entries
  const std::vector<std::vector<StateTable::Id>> successors = {{1}, {2, 3}, {1}};
  for (StateTable::Id entry = 0; entry < 3; ++entry) {
    const std::span<const StateTable::Id> ids = table.successors(entry);
    EXPECT_EQ(successors[entry], std::vector<StateTable::Id>(ids.begin(), ids.end())) << entry;
    EXPECT_EQ(ids.size(), table.successorProbs(entry).size());
    EXPECT_EQ(table.count(entry) == 2 ? 40.0 : 20.0, table.prob(entry)) << entry;
  }
  EXPECT_EQ(1, *table.find("a"));
  EXPECT_FALSE(table.find("c"));  // no entry
  EXPECT_EQ(1, table.state(1).NextStates[1].Count);
}

// Two entries of many records, each with one record above the rest, at different places:
// each finds the next record above a threshold through its own maxima, never the other's.
TEST(StateTable, KeepsTheMaximaOfEachEntryApart) {
  constexpr std::size_t kRecords = 1000;
  constexpr std::size_t kHigh[2] = {500, 993};
  constexpr std::int64_t kTotal = 2 * (kRecords + 2) + 1;  // the counts, and the last word
  WordList words;
  for (const char* word : {"x", "y"}) words.push_back(word);
  std::vector<StateTable::Id> ids;
  std::vector<double> probs;
  for (const std::size_t high : kHigh) {
    for (std::size_t r = 0; r < kRecords; ++r) {
      ids.push_back(static_cast<StateTable::Id>(r % 2));
      probs.push_back(percentOf(r == high ? 3 : 1, kTotal));
    }
  }
  const StateTable table(kTotal, std::move(words), {0, kRecords, 2 * kRecords}, blockOf(ids),
                         blockOf(probs), {kRecords + 2, kRecords + 2});
  const double threshold = percentOf(1, kTotal);
  for (std::size_t entry = 0; entry < 2; ++entry) {
    const MaximaTree maxima = table.successorMaxima(static_cast<StateTable::Id>(entry));
    EXPECT_EQ(kHigh[entry], maxima.nextAbove(0, threshold)) << entry;
    EXPECT_EQ(kHigh[entry], maxima.nextAbove(kHigh[entry] - 10, threshold)) << entry;
    EXPECT_EQ(kRecords, maxima.nextAbove(kHigh[entry] + 1, threshold)) << entry;
  }
}

}  // namespace
