// Training's word index: dense ids in order of first insertion, whatever the words share.

#include "model/word_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WordIndex, GivesEachWordOneIdInOrderOfFirstInsertion) {
  // Words of every length up to 40 bytes, so that some fit a key whole and some do not,
  // each also with its last byte changed, so that many words share all but one byte, and
  // long words that share their first 16 bytes, all a key holds of them.
  std::vector<std::string> words;
  for (std::size_t length = 0; length <= 40; ++length) {
    words.emplace_back(length, 'w');
    if (length > 0) words.push_back(std::string(length - 1, 'w') + '\xa0');
  }
  for (int i = 0; i < 100; ++i) words.push_back(std::string(16, 'p') + std::to_string(i));

  WordIndex index(HashKey::fromSeed(7));
  for (int round = 0; round < 2; ++round) {  // the second round finds every word again
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto [id, added] = index.insert(words[i], index.keyOf(words[i]));
      EXPECT_EQ(i, id) << words[i];
      EXPECT_EQ(round == 0, added) << words[i];
    }
  }
  ASSERT_EQ(words.size(), index.size());
  for (std::size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(words[i], index.word(static_cast<std::uint32_t>(i)));
}

}  // namespace
