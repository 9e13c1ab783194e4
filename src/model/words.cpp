#include "model/words.hpp"

std::vector<std::string_view> textToWords(std::string_view text) {
  std::vector<std::string_view> words;
  forEachWord(text, [&words](TextWord word) { words.push_back(word.bytes); });
  return words;
}

std::int64_t countWords(std::string_view text) {
  std::int64_t spaces = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // One bit in each byte at most, so the multiply gathers their sum into the top byte
    // (std::popcount would be a library call on a baseline x86-64 build).
    const std::uint64_t tops = words_detail::spacesIn(bytes::load64(text.data() + i)) >> 7;
    spaces += static_cast<std::int64_t>((tops * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i) spaces += text[i] == ' ';
  return spaces + 1;
}
