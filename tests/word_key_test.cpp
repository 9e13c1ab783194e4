// A word's key is the same however far past its end the word may be read.

#include "model/word_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WordKey, IsTheSameWhateverTheReach) {
  const HashKey hashKey = HashKey::fromSeed(3);
  // Bytes after the word that differ from run to run of the loop, so that a key that
  // took any of them in would differ too.
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string word = std::string(size, 'w');
    const WordKey plain = wordKeyOf(hashKey, word);
    EXPECT_EQ(size <= WordKey::kLongestWhole, plain.holdsWholeWord()) << size;
    for (const char after : {' ', 'x', '\xff'}) {
      const std::string text = word + std::string(20, after);
      const WordKey reached =
          wordKeyOf(hashKey, TextWord{std::string_view(text).substr(0, size), text.size()});
      EXPECT_EQ(plain.tag, reached.tag) << size;
      EXPECT_EQ(plain.head[0], reached.head[0]) << size;
      EXPECT_EQ(plain.head[1], reached.head[1]) << size;
    }
  }
}

}  // namespace
