// Splitting text into words: at every single space, whatever the bytes around it.

#include "model/words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "random.hpp"
#include "reference_model.hpp"

namespace {

using Words = std::vector<std::string_view>;

TEST(TextToWords, SplitsAtEverySingleSpaceOnly) {
  EXPECT_EQ(Words{""}, textToWords(""));
  EXPECT_EQ(Words{"a"}, textToWords("a"));
  EXPECT_EQ((Words{"a", ""}), textToWords("a "));
  EXPECT_EQ((Words{"", "a", "", "b", ""}), textToWords(" a  b "));
  EXPECT_EQ((Words{"a\tb\r", "c"}), textToWords("a\tb\r c"));
}

// The spaces are searched for many bytes at a time, so every length and every place of a
// space within a stretch of bytes is tried, against the plain split byte by byte: the
// words, and how far each may be read; and the search 16 bytes at a time, where this
// processor has it, against the one 8 bytes at a time, at every offset.
TEST(ForEachWord, AgreesWithAPlainSplitWhateverTheOffsets) {
  Random random(11);
  for (std::size_t size = 0; size < 300; ++size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      const double u = random();
      text += u < 0.3 ? ' ' : u < 0.35 ? '\xa0' : u < 0.4 ? '\x7f' : 'a';
    }
    const Words expected = reference::splitAtSpaces(text);
    ASSERT_EQ(expected, textToWords(text)) << "size " << size;
    for (std::size_t at = 0; at + 64 <= size; ++at) {
      ASSERT_EQ(words_detail::portableSpaceMask(text.data() + at),
                words_detail::fastSpaceMask(text.data() + at))
          << "size " << size << " at " << at;
    }
    forEachWord(text, [&text](TextWord word) {
      const auto start = static_cast<std::size_t>(word.bytes.data() - text.data());
      ASSERT_EQ(text.size() - start, word.reach);
    });
  }
}

}  // namespace
