#include "markov.hpp"

#include "model/progress_line.hpp"
#include "model/table_builder.hpp"

void printLoading(std::int64_t n, std::int64_t total, Output& out) {
  assert(0 <= n && n < total);
  ProgressLine line(total);
  line.write(n, n + 1, out);
  line.finish(out);
}

StateTable calcMarkovStates(const std::vector<std::string_view>& words, Output& out) {
  assert(!words.empty());
  TableBuilder builder(static_cast<std::int64_t>(words.size()), out);
  // Words from a list lie in no known text: none may be read past its end.
  for (const std::string_view word : words) builder.add(TextWord{word, word.size()});
  builder.finishWords();
  return builder.finish();
}

namespace {

// The table of `text`. Once its words are all in and copied out, the text is no longer
// read, and release() is called.
template <class Release>
StateTable trainOn(std::string_view text, Output& out, Release release) {
  TableBuilder builder(countWords(text), out);
  forEachWord(text, [&builder](TextWord word) { builder.add(word); });
  builder.finishWords();
  release();
  return builder.finish();
}

}  // namespace

StateTable Markov::train(std::string_view text, Output& out) const {
  return trainOn(text, out, [] {});
}

StateTable Markov::train(std::string&& text, Output& out) const {
  return trainOn(text, out, [&text] { std::string().swap(text); });
}
