#pragma once

// The choice of the successor to follow an entry: the rule, record by record
// (chooseNextStateByScan), and the same choice made in time logarithmic in the entry's
// records (chooseNextStateBySkipping). Both make or pass over the same draws in the same
// order and take records by one test (Choice), so that they give the same record and
// leave the random source in the same state: see the byte-exactness rules in markov.hpp.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

#include "model/maxima_tree.hpp"
#include "model/state_table.hpp"
#include "model/uniform_random.hpp"

namespace choice_detail {

// A choice under way on one entry: its threshold, the record taken so far, and the test
// that takes a record.
class Choice {
 public:
  // Draws the starting threshold, u * the entry's Prob; the first record is taken until
  // another is.
  template <UniformRandom R>
  Choice(const StateTable& table, StateTable::Id entry, R& random)
      : predecessor_(entry > 0 ? entry - 1 : kNoEntry), threshold_(random() * table.prob(entry)) {}

  double threshold() const { return threshold_; }
  std::size_t taken() const { return taken_; }

  // Offers record `j`, of successor `id` and percentage `prob`, with its draw. It is taken
  // when draw * prob is strictly above the threshold and its word is not the predecessor
  // entry's (the ids compare exactly); the threshold then becomes its own prob. See the
  // byte-exactness rules in markov.hpp.
  void offer(std::size_t j, StateTable::Id id, double prob, double draw) {
    if (draw * prob > threshold_ && id != predecessor_) {
      taken_ = j;
      threshold_ = prob;
    }
  }

 private:
  // The predecessor of the first entry, which has none: no id is this, since ids are at
  // most the table's size, so for the first entry the word test always passes (see the
  // byte-exactness rules in markov.hpp).
  static constexpr StateTable::Id kNoEntry = UINT32_MAX;

  StateTable::Id predecessor_;  // the entry before this one in the table
  double threshold_;
  std::size_t taken_ = 0;
};

}  // namespace choice_detail

// The successor chosen to follow entry `entry`, as its id (StateTable::Id), record by
// record: the rule of the choice, as chooseNextState makes it faster.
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
  choice_detail::Choice choice(table, entry, random);
  for (std::size_t j = 0; j < probs.size(); ++j) choice.offer(j, ids[j], probs[j], random());
  return ids[choice.taken()];
}

// Entries with fewer successor records than this are scanned record by record: below it,
// making every draw costs less than finding the records worth a draw. (One choice on
// records of equal Prob, markov_bench's chooseOnEntry: 32 records took 48 to 82 ns scanned
// and 54 ns skipped, 64 records 97 to 156 ns scanned and 72 to 86 ns skipped.)
inline constexpr std::size_t kLeastRecordsToSkip = 48;

// The same choice as chooseNextStateByScan, the same record with the same draws made or
// passed over, in time that grows with the logarithm of the entry's records rather than
// with their number. (chooseNextState calls it for large entries; tests, for any.)
//
// A draw is below 1, so v * Prob is at most Prob: a record whose Prob is at most the
// threshold fails the take test whatever its draw. The threshold only rises, and starts
// at a random share of the entry's Prob, which the records' Probs add up to, so few
// records lie above it. So the choice finds each record above the threshold in the
// entry's maxima, passes over the draws of those before it, draws for it and offers it,
// and at the end passes over the draws of the records left. Why this is exact: see the
// byte-exactness rules in markov.hpp.
// REQUIRES: entry < table.size()
template <UniformRandom R>
StateTable::Id chooseNextStateBySkipping(const StateTable& table, StateTable::Id entry, R& random) {
  assert(entry < table.size());
  const std::span<const StateTable::Id> ids = table.successors(entry);
  const std::span<const double> probs = table.successorProbs(entry);
  const MaximaTree maxima = table.successorMaxima(entry);
  choice_detail::Choice choice(table, entry, random);
  std::size_t drawn = 0;  // records whose draws are made or passed over
  for (std::size_t j = maxima.nextAbove(0, choice.threshold()); j < probs.size();
       j = maxima.nextAbove(j + 1, choice.threshold())) {
    random.discard(j - drawn);
    choice.offer(j, ids[j], probs[j], random());
    drawn = j + 1;
  }
  random.discard(probs.size() - drawn);
  return ids[choice.taken()];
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
