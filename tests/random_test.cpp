// Random: its first values, and discard, moving on by n draws, against making the draws.

#include "random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ios>
#include <vector>

namespace {

// The draws that follow, enough of them that two generators that agree on all of them
// hold the same state.
std::vector<double> nextDraws(Random random) {
  std::vector<double> draws(8);
  for (double& draw : draws) draw = random();
  return draws;
}

Random discarded(std::initializer_list<std::uint64_t> counts) {
  Random random;
  for (std::uint64_t n : counts) random.discard(n);
  return random;
}

// Any 64-bit value, from two draws.
std::uint64_t anyWord(Random& random) {
  const auto high = static_cast<std::uint64_t>(random() * 0x1.0p32);
  return high << 32 | static_cast<std::uint64_t>(random() * 0x1.0p32);
}

// The values every generated text rests on: the seeded generator's first draws, bit for
// bit. Each is its output's top 53 bits over 2^53; the second and the third have the
// lowest of those bits set, so a double made from fewer bits, or rounded from all 64,
// differs in its last place.
TEST(RandomDraws, TheSeededGeneratorsFirstValuesAreFixed) {
  // The raw outputs: 0x4122c491e2246268, 0xe420a244e1cf1ee8, 0x500e184437e89efa,
  // 0x6b324c3d9ef8e22f, 0x259e9aeef65d3348, 0x94deee767702842e.
  const std::vector<double> expected = {0x1.048b124788918p-2, 0x1.c8414489c39e3p-1,
                                        0x1.40386110dfa26p-2, 0x1.acc930f67be38p-2,
                                        0x1.2cf4d777b2e98p-3, 0x1.29bddcecee050p-1};
  Random random;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double draw = random();
    EXPECT_EQ(expected[i], draw) << "draw " << i << ": " << std::hexfloat << draw;
  }
}

// The counts either side of the step limit and of the powers of two, counts with many
// bits set and counts in the millions, each against one generator drawn up to it.
TEST(RandomDiscard, LeavesTheDrawsThatMakingThemWould) {
  std::vector<std::uint64_t> counts = {
      0,     1,      2,         3,         62,        63,        64,       65,    100,
      127,   128,    129,       1000,      4095,      4096,      4097,     65535, 65536,
      65537, 123457, 1'048'575, 1'048'576, 1'048'577, 3'000'017, 4'194'303};
  Random pick(3);
  for (int i = 0; i < 40; ++i) counts.push_back(anyWord(pick) >> (42 + i % 22));
  std::sort(counts.begin(), counts.end());
  Random drawn;
  std::uint64_t draws = 0;
  for (std::uint64_t n : counts) {
    for (; draws < n; ++draws) drawn();
    Random jumped;
    jumped.discard(n);
    EXPECT_EQ(nextDraws(drawn), nextDraws(jumped)) << n;
  }
}

// With the counts above checked by drawing, this makes every power of two right, and so
// every table that a jump uses.
TEST(RandomDiscard, EachPowerOfTwoIsTwiceTheOneBelow) {
  for (int k = 1; k < 64; ++k) {
    const std::uint64_t half = std::uint64_t{1} << (k - 1);
    EXPECT_EQ(nextDraws(discarded({2 * half})), nextDraws(discarded({half, half}))) << "2^" << k;
  }
}

TEST(RandomDiscard, MovingOnByASumIsMovingOnByItsParts) {
  struct Parts {
    std::uint64_t a, b;
  };
  std::vector<Parts> cases = {{std::uint64_t{1} << 32, 5},
                              {(std::uint64_t{1} << 32) - 1, 1},
                              {std::uint64_t{1} << 63, (std::uint64_t{1} << 63) - 1},
                              {0, 0},
                              {63, 1},
                              {1'000'000, 0}};
  Random pick(5);
  for (int i = 0; i < 40; ++i) cases.push_back({anyWord(pick) >> 1, anyWord(pick) >> (1 + i)});
  for (const auto& [a, b] : cases)
    EXPECT_EQ(nextDraws(discarded({a + b})), nextDraws(discarded({a, b}))) << a << " + " << b;
}

// A count jumped by thousands of times gets a table of its own: each jump by such counts,
// before their tables are made and after, against a generator that makes the draws.
TEST(RandomDiscard, AJumpKeptForItsCountLeavesTheDrawsThatMakingThemWould) {
  const std::vector<std::uint64_t> counts = {64, 65, 100, 127, 1000, 2047, 3001};
  Random jumped;
  Random drawn;
  for (int use = 0; use < 5000; ++use) {
    for (const std::uint64_t n : counts) {
      jumped.discard(n);
      for (std::uint64_t i = 0; i < n; ++i) drawn();
      ASSERT_TRUE(jumped == drawn) << n << ", use " << use;
    }
  }
  // Each count's table was made, and so applied in the later uses above.
  EXPECT_EQ(counts.size(), Random::keptJumps());
}

// A count used often is kept though many counts used once each pass through its slot.
TEST(RandomDiscard, ACountUsedOftenIsKeptAmongManyUsedOnce) {
  Random random;
  std::uint64_t once = 1'000'000;
  for (int use = 0; use < 5000; ++use) {
    random.discard(100);
    for (int i = 0; i < 4; ++i) random.discard(once++);
  }
  EXPECT_EQ(1u, Random::keptJumps());
}

// However many counts come back that often, no more than the bound keep a table.
TEST(RandomDiscard, NoMoreJumpsAreKeptThanTheBound) {
  Random random;
  for (int use = 0; use < 5000; ++use) {
    for (std::uint64_t n = 64; n < 64 + Random::kMostKeptJumps + 8; ++n) random.discard(n);
  }
  EXPECT_EQ(Random::kMostKeptJumps, Random::keptJumps());
}

}  // namespace
