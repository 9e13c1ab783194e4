#pragma once

// UniformRandom, what the model asks of a random source.

#include <concepts>
#include <cstddef>
#include <cstdint>

// A source of doubles uniform in [0, 1), one per call, that can also pass over the next n
// draws without making them, as if called n times. discard(n) must cost far less than n
// draws: the choice on a large entry passes over most of its records' draws by it, and
// would otherwise cost as much as drawing for every record.
template <class R>
concept UniformRandom = requires(R& random, std::uint64_t n) {
  { random() } -> std::same_as<double>;
  random.discard(n);
};

// A UniformRandom that is a value: a copy is a source of its own, which starts where the
// original stands and draws apart from it after. It says so by a constant,
// `static constexpr bool kCopiesDrawApart = true`, since a source by reference copies just
// as well. The skipping choice (model/choice.hpp) keeps a copy where an entry's draws begin
// and passes over all of them from it in one discard of the entry's own size, a count that
// comes back on every visit to the entry, where the draws left after the last record drawn
// for are a different count each time.
template <class R>
concept ValueRandom = UniformRandom<R> && std::copyable<R> && R::kCopiesDrawApart;
