// TableBuilder: the entries of the words given one at a time, the summary line, and the
// refusal of a corpus too large for its ids.

#include "model/table_builder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

StateTable built(const std::vector<std::string_view>& words, std::string& written) {
  Output out([&written](std::string_view bytes) { written += bytes; });
  TableBuilder builder(static_cast<std::int64_t>(words.size()), out);
  for (const std::string_view word : words) builder.add(TextWord{word, word.size()});
  builder.finishWords();
  return builder.finish();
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

// More words than 32-bit ids and counts can take are refused at once, before their ids'
// 16 GiB are asked for, with the message the program prints.
TEST(TableBuilder, RefusesMoreWordsThanItsIdsHold) {
  Output out([](std::string_view) {});
  try {
    TableBuilder builder(TableBuilder::kMostWords + 1, out);
    ADD_FAILURE() << "built";
  } catch (const std::length_error& error) {
    EXPECT_EQ(std::string("too many words"), error.what());
  }
}

}  // namespace
