// Generation's index: every entry found at its position, and no near miss found.

#include "model/entry_index.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EntryIndex, FindsEachEntryAndNoOtherWord) {
  // Words of every length up to 40 bytes, so that some fit a key whole and some do not,
  // each also with its last byte changed, so that many words share all but one byte.
  StateTable states;
  const auto addEntry = [&states](const std::string& word) { states.emplace_back().Word = word; };
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string word(length, 'w');
    addEntry(word);
    if (length > 0) {
      word.back() = '\xa0';
      addEntry(word);
    }
  }
  const EntryIndex index(states);
  for (std::size_t i = 0; i < states.size(); ++i)
    EXPECT_EQ(i, index.find(states[i].Word)) << states[i].Word;
  for (const std::string& absent : {std::string("w "), std::string(1, '\0'), std::string("x"),
                                    std::string("ww\xa0w"), std::string(41, 'w')}) {
    EXPECT_EQ(EntryIndex::kAbsent, index.find(absent)) << absent;
  }
  EXPECT_EQ(EntryIndex::kAbsent, EntryIndex(StateTable{}).find(""));
}

}  // namespace
