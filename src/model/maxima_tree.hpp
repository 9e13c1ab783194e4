#pragma once

// MaximaTree: the maxima of groups of values, level upon level, so that the next value
// above a threshold is found from any position in time logarithmic in the run's length.
//
// Level 1 holds the maximum of every group of kFanOut values, level 2 the maximum of every
// kFanOut of those, and so on until a level has at most kFanOut maxima. A search scans what
// is left of its group, climbs while a whole group lies at or below the threshold, and
// comes down through the first maximum above it. Last of all comes the maximum of all the
// values, so that "nothing above the threshold", a skipping choice's most frequent answer,
// is one comparison (highest()) rather than a climb to the top level. The maxima take about
// 1/15 of the values' own size.
//
// What it buys: the skipping choice (model/choice.hpp) finds the few records of a large entry
// worth a draw through them, rather than drawing for every record; what that and the highest
// value alone take off a choice and off generation: the ledger in CONTRIBUTING.md.

#include <cstddef>
#include <span>

class MaximaTree {
 public:
  static constexpr std::size_t kFanOut = 16;

  // The number of maxima kept for `values` values.
  static std::size_t maximaFor(std::size_t values);

  // Writes the maxima of `values` to `maxima`.
  // REQUIRES: maxima.size() == maximaFor(values.size())
  static void build(std::span<const double> values, std::span<double> maxima);

  // REQUIRES: maxima was built from values, and both outlive the tree.
  MaximaTree(std::span<const double> values, std::span<const double> maxima)
      : values_(values), maxima_(maxima) {}

  // The largest of the values, or 0 when there are none.
  double highest() const;

  // The first position from `from` on whose value is above `threshold`, or values.size().
  // REQUIRES: from <= values.size()
  std::size_t nextAbove(std::size_t from, double threshold) const;

 private:
  std::span<const double> values_;
  std::span<const double> maxima_;  // level 1, then level 2, ..., then the highest
};
