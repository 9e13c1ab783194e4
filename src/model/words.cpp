/*
 * Gathers a text's words, in order, as views that the text must outlive.
 */
#include "model/words.hpp"

std::vector<std::string_view> textToWords(std::string_view text) {
  std::vector<std::string_view> words;
  forEachWord(text, [&words](TextWord word) { words.push_back(word.bytes); });
  return words;
}
