#include "model/maxima_tree.hpp"

#include <algorithm>
#include <cassert>

namespace {

std::size_t blocksOf(std::size_t size) {
  return (size + MaximaTree::kFanOut - 1) / MaximaTree::kFanOut;
}

}  // namespace

std::size_t MaximaTree::maximaFor(std::size_t values) {
  std::size_t maxima = 0;
  for (std::size_t size = values; size > kFanOut; size = blocksOf(size)) maxima += blocksOf(size);
  return maxima;
}

void MaximaTree::build(std::span<const double> values, std::span<double> maxima) {
  assert(maxima.size() == maximaFor(values.size()));
  std::span<const double> below = values;
  while (below.size() > kFanOut) {
    const std::span<double> level = maxima.first(blocksOf(below.size()));
    for (std::size_t block = 0; block < level.size(); ++block) {
      const std::span<const double> children =
          below.subspan(block * kFanOut, std::min(kFanOut, below.size() - block * kFanOut));
      level[block] = *std::max_element(children.begin(), children.end());
    }
    below = level;
    maxima = maxima.subspan(level.size());
  }
}

std::size_t MaximaTree::nextAbove(std::size_t from, double threshold) const {
  assert(from <= values_.size());
  // Where each level climbed through lies: the values themselves at depth 0, then the
  // maxima. Enough for 2^32 values, 16^8, and the top level.
  constexpr std::size_t kMostLevels = 9;
  const double* levels[kMostLevels];
  std::size_t sizes[kMostLevels];
  levels[0] = values_.data();
  sizes[0] = values_.size();
  std::size_t depth = 0;  // the level searched
  std::size_t i = from;   // the position in it
  for (;;) {
    const double* const level = levels[depth];
    const std::size_t blockEnd = std::min((i / kFanOut + 1) * kFanOut, sizes[depth]);
    // `<=`, the negation of the choice's take test (see the byte-exactness rules in
    // markov.hpp).
    while (i < blockEnd && level[i] <= threshold) ++i;
    if (i < blockEnd) break;
    if (blockEnd == sizes[depth]) return values_.size();  // nothing further on
    // The rest of the block is at or below the threshold: on to the next block's maximum.
    assert(depth + 1 < kMostLevels);
    levels[depth + 1] = depth == 0 ? maxima_.data() : level + sizes[depth];
    sizes[depth + 1] = blocksOf(sizes[depth]);
    i = blockEnd / kFanOut;
    ++depth;
  }
  // Down through the first child above the threshold, which the maximum above it implies.
  for (; depth > 0; --depth) {
    const double* const below = levels[depth - 1];
    i *= kFanOut;
    while (below[i] <= threshold) ++i;
  }
  return i;
}
