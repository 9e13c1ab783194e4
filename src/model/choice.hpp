#pragma once

// The choice of the successor to follow an entry: the rule, record by record
// (chooseNextStateByScan), and the same choice made in time logarithmic in the entry's
// records (chooseNextStateBySkipping). Both make or pass over the same draws in the same
// order and take records by one test (TakeTest), so that they give the same record and
// leave the random source in the same state (byte-exactness rules 6 and 10, DESIGN.md).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/maxima_tree.hpp"
#include "model/state_table.hpp"
#include "model/uniform_random.hpp"

namespace choice_detail {

// The test that takes a record: draw * its Prob strictly above the threshold, and its
// word not the predecessor entry's (the ids compare exactly): byte-exactness rules 7 and
// 8, DESIGN.md.
class TakeTest {
 public:
  explicit TakeTest(StateTable::Id entry) : predecessor_(entry > 0 ? entry - 1 : kNoEntry) {}

  bool takes(double draw, double prob, StateTable::Id id, double threshold) const {
    return draw * prob > threshold && id != predecessor_;
  }

 private:
  // The predecessor of the first entry, which has none: no id is this, since ids are at
  // most lastWordId() (byte-exactness rule 9, DESIGN.md).
  static constexpr StateTable::Id kNoEntry = UINT32_MAX;

  StateTable::Id predecessor_;  // the entry before this one in the table
};

// Passes over the draws of an entry's records left after those drawn for. A source that
// is a value is copied where the draws begin, and the copy, moved on by all of them, takes
// its place: a discard of the entry's own size, which the run's generator keeps a table
// for when it comes back often (random.hpp). Any other source moves on by what is left,
// as the value's plain reference (tests hold the two to the scan alike).
//
// Why: an entry's own size is the same count on every visit, where what is left after its
// last draw differs from one visit to the next, so the kept tables serve more of the
// jumps. What it buys in time: the ledger in CONTRIBUTING.md.
template <UniformRandom R>
class DrawsLeft {
 public:
  explicit DrawsLeft(const R&) {}
  void passOver(R& random, std::size_t records, std::size_t drawn) {
    random.discard(records - drawn);
  }
};

template <ValueRandom R>
class DrawsLeft<R> {
 public:
  explicit DrawsLeft(const R& random) : begun_(random) {}
  void passOver(R& random, std::size_t records, std::size_t) {
    begun_.discard(records);
    random = begun_;
  }

 private:
  R begun_;  // where the draws of the records began
};

}  // namespace choice_detail

// The successor chosen to follow entry `entry`, as its id (StateTable::Id), record by
// record: the rule of the choice, as chooseNextStateBySkipping makes it faster.
//
// One value is drawn for the starting threshold, u * the entry's Prob, then one for each
// successor record in order, before its tests. A record is taken when v * its Prob is
// strictly above the threshold and its word is not the word of the entry before this one
// in the table (the first entry has none, so for it that test always passes); the
// threshold then becomes the taken record's own Prob. The first record is returned when
// none is taken, even if its word is that of the entry before.
// REQUIRES: entry < table.size()
template <UniformRandom R>
StateTable::Id chooseNextStateByScan(const StateTable& table, StateTable::Id entry, R& random) {
  assert(entry < table.size());
  const std::span<const StateTable::Id> ids = table.successors(entry);
  const std::span<const double> probs = table.successorProbs(entry);
  const choice_detail::TakeTest test(entry);
  std::size_t next = 0;
  double threshold = random() * table.prob(entry);
  for (std::size_t j = 0; j < probs.size(); ++j) {
    if (test.takes(random(), probs[j], ids[j], threshold)) {
      next = j;
      threshold = probs[j];
    }
  }
  return ids[next];
}

// Entries with fewer successor records than this are scanned record by record: they are
// the ones with no group maxima, whose values are the tree's only level, so the maxima
// the table keeps are exactly those a choice reads. On so few records making every draw
// costs about as much as finding the ones worth a draw (the ledger in CONTRIBUTING.md).
inline constexpr std::size_t kLeastRecordsToSkip = MaximaTree::kFanOut + 1;

// The same choice as chooseNextStateByScan, the same record with the same draws made or
// passed over, in time that grows with the logarithm of the entry's records rather than
// with their number. (chooseNextState calls it for large entries; tests, for any.)
//
// A record whose Prob is at most the threshold fails the take test whatever its draw
// (byte-exactness rule 10, DESIGN.md). The threshold only rises, and starts at a random
// share of the entry's Prob, which the records' Probs add up to, so few records lie above
// it. So the choice finds each record above the threshold in the entry's maxima, passes
// over the draws of those before it, draws for it and tests it, and at the end passes over
// the draws of the records left (rule 6).
// REQUIRES: entry < table.size()
template <UniformRandom R>
StateTable::Id chooseNextStateBySkipping(const StateTable& table, StateTable::Id entry, R& random) {
  assert(entry < table.size());
  const std::span<const StateTable::Id> ids = table.successors(entry);
  const std::span<const double> probs = table.successorProbs(entry);
  const MaximaTree maxima = table.successorMaxima(entry);
  const choice_detail::TakeTest test(entry);
  std::size_t next = 0;
  double threshold = random() * table.prob(entry);
  // Mostly no record is above the threshold, which the highest tells in one comparison.
  std::size_t j = maxima.highest() <= threshold ? probs.size() : maxima.nextAbove(0, threshold);
  if (j == probs.size()) {
    random.discard(probs.size());
    return ids[0];
  }
  choice_detail::DrawsLeft<R> left(random);
  std::size_t drawn = 0;  // records whose draws are made or passed over
  for (; j < probs.size(); j = maxima.nextAbove(j + 1, threshold)) {
    random.discard(j - drawn);
    const double draw = random();
    drawn = j + 1;
    if (test.takes(draw, probs[j], ids[j], threshold)) {
      next = j;
      threshold = probs[j];
    }
  }
  left.passOver(random, probs.size(), drawn);
  return ids[next];
}

// The choice as generation makes it: by scanning the records of a small entry, by
// skipping over those of a large one.
// REQUIRES: entry < table.size()
template <UniformRandom R>
StateTable::Id chooseNextState(const StateTable& table, StateTable::Id entry, R& random) {
  return table.successors(entry).size() < kLeastRecordsToSkip
             ? chooseNextStateByScan(table, entry, random)
             : chooseNextStateBySkipping(table, entry, random);
}
