#pragma once

// UniformRandom, what the model asks of a random source.

#include <concepts>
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
