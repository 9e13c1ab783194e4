#include "markov.hpp"

#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>

#include "markov_for_tests.hpp"
#include "model/choice.hpp"
#include "model/progress_line.hpp"
#include "model/table_builder.hpp"
#include "model/words.hpp"
#include "random.hpp"

static_assert(UniformRandom<Random> && UniformRandom<AnyRandom>);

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
  bytes_->Memory.makeRoom(bytes_->Size, bytes);
  return std::span(bytes_->Memory.data() + bytes_->Size, bytes);
}

void CorpusText::append(std::size_t n) {
  assert(bytes_->Size + n <= bytes_->Memory.size());
  bytes_->Size += n;
}

std::size_t CorpusText::size() const { return bytes_->Size; }

namespace {

// The table of `text`, whose memory, `memory` if given, training takes over once its
// words are in.
StateTable trainOn(std::string_view text, Output& out, Block<char> memory = Block<char>()) {
  TableBuilder builder(countWords(text), out);
  forEachWord(text, [&builder](TextWord word) { builder.add(word); });
  return builder.finish(builder.finishWords(std::move(memory)));
}

// Calls emit(word) for each of the `count` words chosen after `initWord`. Only the
// starting word is looked up: every chosen word is a successor id, which is its entry's
// index, or lastWordId(), the last word, which has no entry.
template <UniformRandom R, class Emit>
void walk(const StateTable& states, std::string_view initWord, std::int64_t count, R& random,
          Emit emit) {
  if (count <= 0) return;  // nothing to choose, so nothing to look up
  std::optional<StateTable::Id> entry = states.find(initWord);
  for (std::int64_t i = 0; i < count; ++i) {
    if (!entry) {
      emit(kUnknownWord);
      continue;
    }
    const StateTable::Id next = chooseNextState(states, *entry, random);
    emit(states.word(next));
    if (next == states.lastWordId())
      entry.reset();
    else
      entry = next;
  }
}

}  // namespace

void StateTableDeleter::operator()(const StateTable* table) const noexcept { delete table; }

OwnedStateTable Markov::train(CorpusText&& text, Output& out) const {
  Block<char> taken = std::move(text.bytes_->Memory);
  taken.resize(text.bytes_->Size);  // the room beyond the text goes before training
  text.bytes_->Size = 0;
  const std::string_view words(taken.data(), taken.size());
  return OwnedStateTable(new StateTable(trainOn(words, out, std::move(taken))));
}

// Not inlined into its caller, so that the loop's values have the registers to themselves:
// inlined into the console's dialogue, the choice's threshold was kept on the stack.
[[gnu::noinline]] void Markov::writeText(const StateTable& states, std::string_view initWord,
                                         std::int64_t count, Random& random, Output& out) const {
  out.write(initWord);
  walk(states, initWord, count, random, [&out](std::string_view word) {
    out.write(' ');
    out.write(word);
    out.stepDone();
  });
}

StateTable Markov::train(std::string_view text, Output& out) const { return trainOn(text, out); }

std::string Markov::generateText(const StateTable& states, std::string_view initWord,
                                 std::int64_t count, AnyRandom random) const {
  std::string text(initWord);
  walk(states, initWord, count, random, [&text](std::string_view word) {
    text += ' ';
    text += word;
  });
  return text;
}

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

std::string_view getNextMarkovState(const StateTable& states, std::string_view word,
                                    AnyRandom random) {
  const std::optional<StateTable::Id> entry = states.find(word);
  if (!entry) return kUnknownWord;
  return states.word(chooseNextState(states, *entry, random));
}
