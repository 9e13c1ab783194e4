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
