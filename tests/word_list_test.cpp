// WordList: words kept in order in one block of bytes.

#include "model/word_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Empty words at the start, in the middle and at the end, where a word's start is the end
// of the one before, and bytes of every value: each comes back as it went in.
TEST(WordList, GivesBackEveryWordAsItWentIn) {
  const std::vector<std::string> tail = {
      "", "", "bc", std::string("\0\xff\n", 3), std::string(300, 'x'), ""};
  for (const char* const head : {"", "ab"}) {  // the first word empty, and not
    std::vector<std::string> words = {head, "a"};
    words.insert(words.end(), tail.begin(), tail.end());
    WordList list;  // empty, so that it grows as the words come
    for (const std::string& word : words) list.push_back(word);
    ASSERT_EQ(words.size(), list.size());
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_EQ(words[i], list[i]) << i;
  }
}

// The list owes nothing to the strings it was given.
TEST(WordList, KeepsCopiesOfItsWords) {
  WordList list;
  EXPECT_TRUE(list.empty());
  {
    std::string word = "first";
    list.push_back(word);
    word.assign("other");
  }
  EXPECT_FALSE(list.empty());
  EXPECT_EQ("first", list[0]);
}

}  // namespace
