// MaximaTree: the next value above a threshold, against a plain scan, at every size
// around the groups' boundaries.

#include "model/maxima_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "random.hpp"

namespace {

std::size_t scanForNextAbove(const std::vector<double>& values, std::size_t from,
                             double threshold) {
  while (from < values.size() && values[from] <= threshold) ++from;
  return from;
}

TEST(MaximaTree, FindsTheNextValueAboveAThresholdAsAScanDoes) {
  Random random(7);
  for (const std::size_t size : std::initializer_list<std::size_t>{0, 1, 15, 16, 17, 255, 256, 257,
                                                                   4095, 4096, 4097, 70'000}) {
    // Small values with a few large ones among them, as in a successor list: most
    // thresholds then pass over long runs.
    std::vector<double> values(size);
    for (double& value : values) {
      value = random() < 0.01 ? random() * 100 : random();
      if (random() < 0.1) value = 1;  // equal to a threshold below
    }
    std::vector<double> maxima(MaximaTree::maximaFor(size));
    MaximaTree::build(values, maxima);
    const MaximaTree tree(values, maxima);
    EXPECT_EQ(values.empty() ? 0 : *std::max_element(values.begin(), values.end()), tree.highest())
        << size << " values";
    for (int trial = 0; trial < 2000; ++trial) {
      const auto from = static_cast<std::size_t>(random() * static_cast<double>(size + 1));
      const double threshold = trial % 3 == 0 ? 1 : random() * 120 - 10;
      ASSERT_EQ(scanForNextAbove(values, from, threshold), tree.nextAbove(from, threshold))
          << size << " values, from " << from << ", above " << threshold;
    }
  }
}

}  // namespace
