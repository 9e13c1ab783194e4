#pragma once

// splitMix64: the next value of the splitmix64 sequence whose state is `x`. It spreads one
// seed over as many well-mixed 64-bit words as are asked for, each depending on every
// bit of the seed: the way to fill a generator's state, or a key, from one number.

#include <cstdint>

inline std::uint64_t splitMix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}
