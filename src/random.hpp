#pragma once

// Random: the run's source of doubles uniform in [0, 1).
//
// The generator is xoshiro256** (Blackman and Vigna), which passes the BigCrush and
// PractRand batteries, is four words of state and takes a few instructions a value:
// generation draws one value for every successor record it visits, so a draw is the inner
// step of a choice (its time: the ledger in CONTRIBUTING.md). Its state is filled from the
// seed with splitmix64, as its authors advise. Doubles are made from the top 53 bits by
// hand rather than through a standard distribution, whose algorithm differs between
// standard libraries: the same seed gives the same values, and so the same text, with any
// compiler (byte-exactness rule 5, DESIGN.md).
//
// discard(n) moves on by n draws without making them. A draw's change to the state is
// linear over GF(2), so n of them are one matrix power, applied in a few lookups per set
// bit of n (random.cpp) rather than in n steps.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "split_mix.hpp"

class Random {
 public:
  static constexpr std::uint64_t kSeed = 0x6d61726b6f76ULL;  // fixed, so runs repeat

  explicit Random(std::uint64_t seed = kSeed) {
    for (std::uint64_t& word : state_) word = splitMix64(seed);
  }

  // A value, whose copies draw apart (ValueRandom, model/uniform_random.hpp).
  static constexpr bool kCopiesDrawApart = true;

  double operator()() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // Moves on by `n` draws: the values that follow are those that `n` calls of operator()
  // would have left next. Below 64 draws are stepped over one by one; from 64 on, each set
  // bit of n from the seventh up applies a table, and its low six bits are stepped over. A
  // table is made on the first jump that needs it and kept for every generator: 32 KiB for
  // each power of two, so 448 KiB for every n below 2^20, 800 KiB for every n below 2^31
  // (any jump a choice makes), and never more than 1856 KiB. A count jumped by thousands
  // of times gets a table of its own, one application in all, and up to kMostKeptJumps
  // counts do so (1 MiB more; random.cpp). What each costs: the ledger in CONTRIBUTING.md.
  void discard(std::uint64_t n) {
    if (n >= kLeastJump) {
      jump(n);
      return;
    }
    for (; n > 0; --n) advance(state_);
  }

  // The most counts that get a table of their own, 32 KiB each.
  static constexpr std::size_t kMostKeptJumps = 32;

  // ---- For tests: the tables of jumps live as long as the process. ----
  // How many counts have a table of their own.
  static std::size_t keptJumps();
  // Drops every table, the powers and the counts' own with their tallies, as at the
  // process's start, so that what a test counts and allocates does not depend on the jumps
  // the tests before it made.
  static void forgetTables();

  // Equal generators give the same draws from here on.
  friend bool operator==(const Random&, const Random&) = default;

 private:
  using Bits = std::array<std::uint64_t, 4>;  // the generator's state

  // Draws that discard steps over rather than jumps: one table costs about as many steps.
  static constexpr std::uint64_t kLeastJump = 64;

  std::uint64_t next() {
    const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
    advance(state_);
    return result;
  }

  // What a draw does to the state: shifts, rotations and exclusive ors only.
  static void advance(Bits& state) {
    const std::uint64_t t = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= t;
    state[3] = std::rotl(state[3], 45);
  }

  // discard for n >= kLeastJump: a table of n's own, or a matrix power for each set bit
  // from kLeastJump up and a step for each draw below it.
  void jump(std::uint64_t n);

  Bits state_;
};
