#pragma once

// Random: the run's source of doubles uniform in [0, 1).
//
// The generator is xoshiro256** (Blackman and Vigna), which passes the BigCrush and
// PractRand batteries, is four words of state and takes about a nanosecond a value:
// generation draws one value for every successor record it visits, so the generator is
// most of that cost. Its state is filled from the seed with splitmix64, as its authors
// advise. Doubles are made from the top 53 bits by hand rather than through a standard
// distribution, whose algorithm differs between standard libraries: the same seed gives
// the same values, and so the same text, with any compiler.

#include <array>
#include <bit>
#include <cstdint>

#include "model/split_mix.hpp"

class Random {
 public:
  static constexpr std::uint64_t kSeed = 0x6d61726b6f76ULL;  // fixed, so runs repeat

  explicit Random(std::uint64_t seed = kSeed) {
    for (std::uint64_t& word : state_) word = splitMix64(seed);
  }

  double operator()() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t next() {
    const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = std::rotl(state_[3], 45);
    return result;
  }

  std::array<std::uint64_t, 4> state_;
};
