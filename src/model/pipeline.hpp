#pragma once

// runStaggered: a software pipeline over the indexes 0, 1, ..., size - 1.
//
// The indexes are taken in stretches of kStageDistance (a test may give another length).
// In each round every stage runs once, over one stretch, in the order the stages are
// given; the first stage takes the next stretch, and each later stage the stretch that the
// stage before it took in the round before. So every stage sees every index exactly once
// and in order, always a round after the stage before it, and a stage that starts a cache
// miss (a prefetch) has the work of a whole round, over other stretches, to hide it behind
// before the next stage needs it.
//
// What it buys: training's sort and its dedupe, which miss the cache, each run as one (the
// ledger in CONTRIBUTING.md gives the figures and the command). The word ids' pass fetches ahead by
// a ring of its own (table_builder.hpp), as the words come from the text one at a time, not by
// index.

#include <algorithm>
#include <cstddef>

// The stretch that the model's pipelines run with, and so how far ahead their fetches go:
// far enough for a fetch from memory to arrive in time, near enough for what it fetched to
// stay in the cache. (What 32 buys rather than 16: the ledger in CONTRIBUTING.md, measured
// when the word ids' pass ran as a pipeline too.)
inline constexpr std::size_t kStageDistance = 32;

namespace pipeline_detail {

// Always inlined, like runStaggered: GCC takes a function whose only effect is a
// prefetch for one with no effect at all, and drops the calls to it, so a stage that only
// prefetches must reach its caller's loop inline.
template <std::size_t stretch, class Stage>
[[gnu::always_inline]] inline void runStretch(Stage& stage, std::size_t round, std::size_t behind,
                                              std::size_t size) {
  if (round < behind) return;
  const std::size_t from = (round - behind) * stretch;
  if (from >= size) return;
  const std::size_t to = std::min(from + stretch, size);
  for (std::size_t i = from; i < to; ++i) stage(i);
}

}  // namespace pipeline_detail

// Calls each stage(i) for every index i below `size`, staggered as above, in stretches of
// `stretch` indexes.
template <std::size_t stretch = kStageDistance, class... Stages>
[[gnu::always_inline]] inline void runStaggered(std::size_t size, Stages... stages) {
  static_assert(stretch > 0 && sizeof...(Stages) > 0);
  const std::size_t rounds = (size + stretch - 1) / stretch + sizeof...(Stages) - 1;
  for (std::size_t round = 0; round < rounds; ++round) {
    std::size_t behind = 0;
    (pipeline_detail::runStretch<stretch>(stages, round, behind++, size), ...);
  }
}
