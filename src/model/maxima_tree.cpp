#include "model/maxima_tree.hpp"

#include <algorithm>
#include <cassert>

namespace {

std::size_t groupsOf(std::size_t size) {
  return (size + MaximaTree::kFanOut - 1) / MaximaTree::kFanOut;
}

}  // namespace

std::size_t MaximaTree::maximaFor(std::size_t values) {
  std::size_t maxima = 0;
  for (std::size_t size = values; size > kFanOut; size = groupsOf(size)) maxima += groupsOf(size);
  return maxima > 0 ? maxima + 1 : 0;  // and the highest, where there are levels
}

void MaximaTree::build(std::span<const double> values, std::span<double> maxima) {
  assert(maxima.size() == maximaFor(values.size()));
  if (maxima.empty()) return;
  std::span<const double> below = values;
  while (below.size() > kFanOut) {
    const std::span<double> level = maxima.first(groupsOf(below.size()));
    for (std::size_t group = 0; group < level.size(); ++group) {
      const std::span<const double> children =
          below.subspan(group * kFanOut, std::min(kFanOut, below.size() - group * kFanOut));
      level[group] = *std::max_element(children.begin(), children.end());
    }
    below = level;
    maxima = maxima.subspan(level.size());
  }
  maxima[0] = *std::max_element(below.begin(), below.end());  // the top level's, the highest
}

double MaximaTree::highest() const {
  if (!maxima_.empty()) return maxima_.back();
  const auto top = std::max_element(values_.begin(), values_.end());
  return top == values_.end() ? 0 : *top;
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
    const std::size_t groupEnd = std::min((i / kFanOut + 1) * kFanOut, sizes[depth]);
    // `<=`, the negation of the choice's take test (byte-exactness rule 10, DESIGN.md).
    while (i < groupEnd && level[i] <= threshold) ++i;
    if (i < groupEnd) break;
    if (groupEnd == sizes[depth]) return values_.size();  // nothing further on
    // The rest of the group is at or below the threshold: on to the next group's maximum.
    assert(depth + 1 < kMostLevels);
    levels[depth + 1] = depth == 0 ? maxima_.data() : level + sizes[depth];
    sizes[depth + 1] = groupsOf(sizes[depth]);
    i = groupEnd / kFanOut;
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
