// TableBuilder: the entries of the words given one at a time, the summary line, and the
// refusal of a corpus too large for its counts.

#include "model/table_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

StateTable built(const std::vector<std::string_view>& words, std::string& written) {
  Output out([&written](std::string_view bytes) { written += bytes; });
  TableBuilder builder;
  for (const std::string_view word : words) builder.add(TextWord{word, word.size()});
  return builder.finish(out);
}

// Only the very last word may have no entry: when it is new, it is named by the id past the
// entries; when it occurred before, it has its entry, and the batch boundary changes
// nothing of either.
TEST(TableBuilder, GivesTheLastWordAnEntryOnlyWhenItOccurredBefore) {
  std::string written;
  std::vector<std::string_view> words(TableBuilder::kBatch, "a");
  words.push_back("b");  // new, and alone in the second batch
  const StateTable newLast = built(words, written);
  EXPECT_EQ(1u, newLast.size());
  EXPECT_EQ("b", newLast.word(1));
  EXPECT_EQ(2u, newLast.successors(0).size());
  EXPECT_EQ(written.substr(written.size() - 28), "\ntotal words computed: 1025\n");

  words.push_back("a");
  const StateTable seenLast = built(words, written);
  EXPECT_EQ(2u, seenLast.size());
  EXPECT_EQ(1, seenLast.count(1));
}

// The ids start 1 byte wide and are widened as the vocabulary outgrows them, past 2^8 and
// 2^16 words: two rounds of distinct words, each word followed by the next, keep every
// entry's one successor, whose id is wider than the ids were when the first was written.
TEST(TableBuilder, KeepsEveryIdThroughTheWideningOfTheIds) {
  for (const std::size_t distinct :
       {std::size_t{0x100}, std::size_t{0x101}, std::size_t{0x10001}}) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < distinct; ++i) names.push_back("w" + std::to_string(i));
    std::vector<std::string_view> words(names.begin(), names.end());
    words.insert(words.end(), names.begin(), names.end());
    std::string written;
    const StateTable states = built(words, written);
    ASSERT_EQ(distinct, states.size());
    for (std::size_t e = 0; e < distinct; ++e) {
      const auto successors = states.successors(static_cast<StateTable::Id>(e));
      ASSERT_EQ(1u, successors.size()) << e;
      EXPECT_EQ(names[(e + 1) % distinct], states.word(successors[0])) << e;
      EXPECT_EQ(names[e], states.word(static_cast<StateTable::Id>(e)));
    }
  }
}

// More words than 32-bit counts can take are refused as the word past the most comes in,
// whether given one at a time or in a text, with the message the program prints. The most
// is made small here: the test cannot afford 2^32 words.
TEST(TableBuilder, RefusesMoreWordsThanItsCountsHold) {
  constexpr std::int64_t kMost = 3 * TableBuilder::kBatch + 5;
  const auto refused = [](auto addWords) {
    TableBuilder builder(kMost);
    try {
      addWords(builder);
    } catch (const std::length_error& error) {
      return std::string("too many words") == error.what();
    }
    return false;
  };
  const auto addOneByOne = [](std::size_t words) {
    return [words](TableBuilder& builder) {
      for (std::size_t i = 0; i < words; ++i) builder.add(TextWord{"a", 1});
      Output out([](std::string_view) {});
      builder.finish(out);
    };
  };
  const auto addAsText = [](std::size_t spaces) {
    return [spaces](TableBuilder& builder) {
      const std::span<char> room = builder.room(spaces);
      std::fill(room.begin(), room.end(), ' ');
      builder.append(spaces);
      builder.finishText();
      Output out([](std::string_view) {});
      builder.finish(out);
    };
  };
  constexpr auto kMostSize = static_cast<std::size_t>(kMost);
  EXPECT_FALSE(refused(addOneByOne(kMostSize)));
  EXPECT_TRUE(refused(addOneByOne(kMostSize + 1)));
  EXPECT_FALSE(refused(addAsText(kMostSize - 1)));  // one more word than spaces
  EXPECT_TRUE(refused(addAsText(kMostSize)));
}

}  // namespace
