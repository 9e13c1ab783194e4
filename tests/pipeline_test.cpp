// The staggered pipeline's schedule: every stage sees every index once, in order, and
// only after the stage before it has.

#include "model/pipeline.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(RunStaggered, EveryStageSeesEachIndexOnceInOrderAfterTheStageBefore) {
  for (const std::size_t size : {0u, 1u, 3u, 4u, 5u, 8u, 13u, 64u, 1000u}) {
    std::vector<std::pair<std::size_t, std::size_t>> calls;  // (stage, index) in call order
    const auto stage = [&calls](std::size_t number) {
      return [&calls, number](std::size_t i) { calls.emplace_back(number, i); };
    };
    runStaggered<4>(size, stage(0), stage(1), stage(2));

    ASSERT_EQ(3 * size, calls.size()) << "size " << size;
    std::vector<std::size_t> nextIndex(3, 0);
    for (const auto& [number, i] : calls) {
      ASSERT_EQ(nextIndex[number], i) << "stage " << number << ", size " << size;
      ++nextIndex[number];
      // The stage before has already seen this index.
      if (number > 0) {
        ASSERT_GT(nextIndex[number - 1], i) << "stage " << number;
      }
    }
  }
}

TEST(RunStaggered, StagesRunAStretchApart) {
  // With stretches of 2, six indexes and three stages: in each round the first stage takes
  // the next stretch and each later stage the one that the stage before it took in the
  // round before, so a fetch started by one stage has a round of other work to complete
  // behind before the next stage needs it.
  std::vector<std::pair<int, std::size_t>> calls;
  const auto stage = [&calls](int number) {
    return [&calls, number](std::size_t i) { calls.emplace_back(number, i); };
  };
  runStaggered<2>(6, stage(0), stage(1), stage(2));
  const std::vector<std::pair<int, std::size_t>> expected = {
      {0, 0}, {0, 1},                                  // round 0
      {0, 2}, {0, 3}, {1, 0}, {1, 1},                  // round 1
      {0, 4}, {0, 5}, {1, 2}, {1, 3}, {2, 0}, {2, 1},  // round 2
      {1, 4}, {1, 5}, {2, 2}, {2, 3},                  // round 3
      {2, 4}, {2, 5},                                  // round 4
  };
  EXPECT_EQ(expected, calls);
}

}  // namespace
