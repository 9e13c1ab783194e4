#pragma once

// ---- For tests, benchmarks and fuzzing: the program does not use these. ----
//
// What the tests need beside the model's two operations: the state table seen whole
// (StateTable, whose states() and state() spell it out in State records), any random
// source for Markov::train's and Markov::generateText's test forms, and the steps of
// training and generation one by one, under the names of a plain scan-and-append build.

#include <cstdint>
#include <string_view>
#include <vector>

#include "markov.hpp"
#include "model/state.hpp"           // State and States
#include "model/state_table.hpp"     // StateTable
#include "model/uniform_random.hpp"  // UniformRandom
#include "output.hpp"

// Any UniformRandom, by reference: each draw is an indirect call, which tests can afford
// and generation in the program does not pay.
class AnyRandom {
 public:
  template <UniformRandom R>
  AnyRandom(R& random)  // converts, so that a test passes its own source as it is
      : source_(&random),
        draw_([](void* source) { return (*static_cast<R*>(source))(); }),
        discard_([](void* source, std::uint64_t n) { static_cast<R*>(source)->discard(n); }) {}
  // Copies, which the template above would otherwise take for an AnyRandom of its own.
  AnyRandom(AnyRandom&) = default;
  AnyRandom(const AnyRandom&) = default;

  double operator()() { return draw_(source_); }
  void discard(std::uint64_t n) { discard_(source_, n); }

 private:
  void* source_;
  double (*draw_)(void*);
  void (*discard_)(void*, std::uint64_t);
};

// Writes the progress line for position `n` of `total` words: "\r ", one "█" for each
// fortieth of the way, " - " and the whole percent, truncated, with no line feed.
// Training writes its lines itself.
// REQUIRES: 0 <= n < total
void printLoading(std::int64_t n, std::int64_t total, Output& out);

// The table of the words in order, with the lines Markov::train writes, which does the
// same from the text without a list of its words.
// REQUIRES: !words.empty()
StateTable calcMarkovStates(const std::vector<std::string_view>& words, Output& out);

// The word chosen to follow `word`, or kUnknownWord when `word` has no entry (drawing
// nothing then). It finds the entry by a scan of the table, where generation goes from
// entry to entry by id.
std::string_view getNextMarkovState(const StateTable& states, std::string_view word,
                                    AnyRandom random);
