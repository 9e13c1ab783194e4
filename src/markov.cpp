#include "markov.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "markov_for_tests.hpp"
#include "model/choice.hpp"
#include "model/progress_line.hpp"
#include "model/table_builder.hpp"
#include "model/words.hpp"
#include "random.hpp"

static_assert(UniformRandom<Random> && UniformRandom<AnyRandom>);

struct CorpusText::Words {
  TableBuilder Builder;
};

CorpusText::CorpusText() : words_(std::make_unique<Words>()) {}
CorpusText::~CorpusText() = default;
CorpusText::CorpusText(CorpusText&&) noexcept = default;
CorpusText& CorpusText::operator=(CorpusText&&) noexcept = default;

std::span<char> CorpusText::room(std::size_t bytes) { return words_->Builder.room(bytes); }

void CorpusText::append(std::size_t n) { words_->Builder.append(n); }

std::uint64_t CorpusText::size() const { return words_->Builder.textBytes(); }

namespace {

// The table of the text that `builder` has taken in.
StateTable tableOf(TableBuilder builder, Output& out) {
  builder.finishText();
  return builder.finish(out);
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
  TableBuilder builder = std::move(text.words_->Builder);
  text = CorpusText();
  return OwnedStateTable(new StateTable(tableOf(std::move(builder), out)));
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

// Taken in chunks, as if read.
StateTable Markov::train(std::string_view text, Output& out) const {
  TableBuilder builder;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t chunk = std::min(CorpusText::kChunk, text.size() - at);
    std::memcpy(builder.room(chunk).data(), text.data() + at, chunk);
    builder.append(chunk);
    at += chunk;
  }
  return tableOf(std::move(builder), out);
}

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
  TableBuilder builder;
  // Words from a list lie in no known text: none may be read past its end.
  for (const std::string_view word : words) builder.add(TextWord{word, word.size()});
  return builder.finish(out);
}

std::string_view getNextMarkovState(const StateTable& states, std::string_view word,
                                    AnyRandom random) {
  const std::optional<StateTable::Id> entry = states.find(word);
  if (!entry) return kUnknownWord;
  return states.word(chooseNextState(states, *entry, random));
}
