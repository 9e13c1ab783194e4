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

// The table of `text`, made by finish(builder) once its words are all in and copied out,
// when the text is no longer read.
template <class Finish>
StateTable trainOn(std::string_view text, Output& out, Finish finish) {
  TableBuilder builder(countWords(text), out);
  forEachWord(text, [&builder](TextWord word) { builder.add(word); });
  builder.finishWords();
  return finish(builder);
}

}  // namespace

StateTable Markov::train(std::string_view text, Output& out) const {
  return trainOn(text, out, [](TableBuilder& builder) { return builder.finish(); });
}

StateTable Markov::train(Block<char>&& text, Output& out) const {
  Block<char> taken = std::move(text);
  return trainOn(std::string_view(taken.data(), taken.size()), out,
                 [&taken](TableBuilder& builder) { return builder.finish(std::move(taken)); });
}
