#include "markov.hpp"

#include <algorithm>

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

struct CorpusText::Bytes {
  Block<char> Memory;    // the text, then room for more
  std::size_t Size = 0;  // of the text
};

CorpusText::CorpusText() : bytes_(std::make_unique<Bytes>()) {}
CorpusText::~CorpusText() = default;
CorpusText::CorpusText(CorpusText&&) noexcept = default;
CorpusText& CorpusText::operator=(CorpusText&&) noexcept = default;

void CorpusText::reserve(std::size_t bytes) {
  if (bytes > bytes_->Memory.size()) bytes_->Memory.resize(bytes);
}

std::span<char> CorpusText::room(std::size_t bytes) {
  Block<char>& block = bytes_->Memory;
  // Doubling, so that a text of unknown size is moved or grown only a few times.
  if (block.size() - bytes_->Size < bytes)
    block.resize(std::max(2 * block.size(), bytes_->Size + bytes));
  return std::span(block.data() + bytes_->Size, bytes);
}

void CorpusText::append(std::size_t n) {
  assert(bytes_->Size + n <= bytes_->Memory.size());
  bytes_->Size += n;
}

std::size_t CorpusText::size() const { return bytes_->Size; }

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

StateTable Markov::train(CorpusText&& text, Output& out) const {
  Block<char> taken = std::move(text.bytes_->Memory);
  taken.resize(text.bytes_->Size);  // the room beyond the text goes before training
  text.bytes_->Size = 0;
  return trainOn(std::string_view(taken.data(), taken.size()), out,
                 [&taken](TableBuilder& builder) { return builder.finish(std::move(taken)); });
}
