#include "model/successor_lists.hpp"

#include <algorithm>
#include <cassert>
#include <type_traits>
#include <utility>

#include "model/pipeline.hpp"

namespace {

// Each phase below is kept out of line: inlined into training's one function (by LTO, with
// the words' ids and the rest), they made a whole run on Zipf 10M about a tenth slower in
// user time, in paired runs against the code before them; out of line, as fast as it.

// Whether a word has been met in the current entry's run, and where its record is.
struct Stamp {
  std::uint32_t entryPlusOne;  // of the run it was last met in; 0 for none yet
  std::uint32_t record;        // its record's place among that entry's records
};

// Calls pass(from, to) for stretches [from, to) that cover [0, pairs) in order, each of
// kStepPairs but the last, and then step(fraction) with the fraction of the lists' work done
// at `to`: (doneBefore + to) / work.
template <class Pass>
void inSteps(std::size_t pairs, std::size_t doneBefore, std::size_t work, const ListingStep& step,
             Pass pass) {
  constexpr std::size_t kStepPairs = std::size_t{1} << 16;
  for (std::size_t from = 0; from < pairs;) {
    const std::size_t to = std::min(from + kStepPairs, pairs);
    pass(from, to);
    step(static_cast<double>(doneBefore + to) / static_cast<double>(work));
    from = to;
  }
}

// Where each entry's run begins when the entries' runs, of `lengths`, lie one after
// another: the lengths of the entries before it, summed. The sort's runs of pairs are the
// entries' occurrences long; the counted lists' runs of records, their records.
[[gnu::noinline]] std::vector<std::size_t> runStartsOf(const std::vector<std::int64_t>& lengths) {
  std::vector<std::size_t> runStarts(lengths.size());
  std::size_t at = 0;
  for (std::size_t e = 0; e < lengths.size(); ++e) {
    runStarts[e] = at;
    at += static_cast<std::size_t>(lengths[e]);
  }
  return runStarts;
}

// Writes the second word of every pair to `sorted`, entry after entry by the pair's first
// word and in corpus order within an entry, and returns where each entry's run ends.
// An entry's next place and the place itself are each a cache miss, fetched ahead.
// The first half of the lists' work, told to `step`.
template <class Id>
[[gnu::noinline]] std::vector<std::size_t> sortByFirstWord(const Id* ids, std::size_t pairs,
                                                           std::vector<std::size_t> places,
                                                           Id* sorted, const ListingStep& step) {
  [[maybe_unused]] const std::size_t entries = places.size();
  inSteps(pairs, 0, 2 * pairs, step, [&](std::size_t from, std::size_t to) {
    const Id* const stretch = ids + from;
    runStaggered(
        to - from, [&](std::size_t i) { __builtin_prefetch(&places[stretch[i]], 1); },
        // The place may still move on by the time the pair is placed: a fetch is only a hint.
        [&](std::size_t i) { __builtin_prefetch(&sorted[places[stretch[i]]], 1); },
        [&](std::size_t i) {
          assert(stretch[i + 1] <= entries);
          sorted[places[stretch[i]]++] = stretch[i + 1];
        });
  });
  return places;  // each at the end of its run now
}

// Makes each entry's run of `sorted` (the entries' runs ending at `runEnds`) its records,
// in place: the first occurrence of each word, with `counts` how often it occurred in the
// run. A record is never written past the run it comes from, and each run is read before
// the records of the next one are written. A word's stamp is a cache miss, fetched ahead
// from the pairs not yet overwritten. Returns where each entry's records start, and one
// past the last. The second half of the lists' work, told to `step`.
template <class Id>
[[gnu::noinline]] std::vector<std::size_t> keepFirstOfEach(const std::vector<std::size_t>& runEnds,
                                                           Id* sorted, std::uint32_t* counts,
                                                           const ListingStep& step) {
  const std::size_t entries = runEnds.size();
  std::vector<std::size_t> recordStarts(entries + 1, 0);
  std::vector<Stamp> stamps(entries + 1, Stamp{0, 0});
  std::size_t entry = 0;                               // of the pair being kept or counted
  std::size_t runEnd = entries == 0 ? 0 : runEnds[0];  // of its run
  std::size_t first = 0;                               // its first record
  std::size_t records = 0;                             // kept so far
  const auto keepOrCount = [&](std::size_t i) {
    if (i == runEnd) {  // on to the next entry's run, which has a pair, as every run has
      runEnd = runEnds[++entry];
      first = recordStarts[entry] = records;
    }
    const Id word = sorted[i];
    Stamp& seen = stamps[word];
    const auto stamp = static_cast<std::uint32_t>(entry + 1);
    if (seen.entryPlusOne == stamp) {
      ++counts[first + seen.record];
      return;
    }
    seen = Stamp{stamp, static_cast<std::uint32_t>(records - first)};
    sorted[records] = word;
    counts[records++] = 1;
  };
  const std::size_t pairs = entries == 0 ? 0 : runEnds.back();
  inSteps(pairs, pairs, 2 * pairs, step, [&](std::size_t from, std::size_t to) {
    runStaggered(
        to - from, [&](std::size_t i) { __builtin_prefetch(&stamps[sorted[from + i]]); },
        [&](std::size_t i) { keepOrCount(from + i); });
  });
  if (entries > 0) recordStarts[entries] = records;
  return recordStarts;
}

// The most records the entries can have: an entry has no more than its occurrences, nor
// more than the ids there are.
std::size_t mostRecords(const std::vector<std::int64_t>& occurrences) {
  const auto ids = static_cast<std::int64_t>(occurrences.size() + 1);
  std::size_t most = 0;
  for (const std::int64_t n : occurrences) most += static_cast<std::size_t>(std::min(n, ids));
  return most;
}

// The records' successors as 32-bit ids, in the memory of the narrower ones.
template <class Id>
Block<std::uint32_t> widenedRecords(Block<Id> sorted, std::size_t records) {
  if constexpr (std::is_same_v<Id, std::uint32_t>) {
    sorted.resize(records);
    return sorted;
  } else {
    return std::move(sorted).template widenedTo<std::uint32_t>(
        records, [](std::size_t, Id id) { return std::uint32_t{id}; });
  }
}

// The lists of a vocabulary of at most 2^8 ids, counted straight into a table of every
// pair rather than sorted: the table, of at most 256 × 257 counts, stays in the cache, and
// the one pass over the ids is all the work. The distinct pairs are kept in the order they
// first occur, so that laid out entry by entry they are each entry's records in order.
// (Sorted instead, 200M words of one letter took 1.37 times as long in a whole run, and
// 50M spaces 1.04 times: bench/pair.py, or alternating runs by hand where the progress
// bytes are too many for it to hold.)
SuccessorLists countedSuccessors(const std::uint8_t* ids, std::size_t pairs, std::size_t entries,
                                 const ListingStep& step) {
  const std::size_t width = entries + 1;                      // successor ids run from 0 to entries
  std::vector<std::uint32_t> pairCounts(entries * width, 0);  // of pair (e, s) at e * width + s
  std::vector<std::uint32_t> firstPairs;                      // the pairs met, as they first were
  inSteps(pairs, 0, pairs, step, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      assert(ids[i] < entries && ids[i + 1] <= entries);
      const std::size_t pair = ids[i] * width + ids[i + 1];
      if (pairCounts[pair]++ == 0) firstPairs.push_back(static_cast<std::uint32_t>(pair));
    }
  });
  SuccessorLists lists;
  lists.occurrences.assign(entries, 0);
  std::vector<std::int64_t> records(entries, 0);  // by entry
  for (const std::uint32_t pair : firstPairs) {
    lists.occurrences[pair / width] += pairCounts[pair];
    ++records[pair / width];
  }
  std::vector<std::size_t> next = runStartsOf(records);  // each entry's next record
  lists.starts = next;
  lists.starts.push_back(firstPairs.size());
  lists.records = firstPairs.size();
  lists.successors = Block<std::uint32_t>(lists.records);
  lists.counts = Block<std::uint32_t>(lists.records);
  for (const std::uint32_t pair : firstPairs) {
    const std::size_t record = next[pair / width]++;
    lists.successors[record] = static_cast<std::uint32_t>(pair % width);
    lists.counts[record] = pairCounts[pair];
  }
  return lists;
}

// The lists by the sort, in the memory of the ids and of `spare`.
template <class Id>
SuccessorLists sortedSuccessors(Block<Id> ids, std::vector<std::int64_t> occurrences,
                                Block<char> spare, const ListingStep& step) {
  const std::size_t pairs = ids.size() - 1;
  SuccessorLists lists;
  lists.occurrences = std::move(occurrences);
  // Left unwritten: the sort writes every place.
  Block<Id> sorted =
      spare.size() == 0 ? Block<Id>(pairs) : std::move(spare).template reusedAs<Id>(pairs);
  const std::vector<std::size_t> runEnds =
      sortByFirstWord(ids.data(), pairs, runStartsOf(lists.occurrences), sorted.data(), step);
  assert(lists.occurrences.empty() || runEnds.back() == pairs);
  // The ids are no longer read.
  lists.counts = std::move(ids).template reusedAs<std::uint32_t>(mostRecords(lists.occurrences));
  lists.starts = keepFirstOfEach(runEnds, sorted.data(), lists.counts.data(), step);
  lists.records = lists.starts.back();
  lists.successors = widenedRecords(std::move(sorted), lists.records);
  return lists;
}

}  // namespace

template <class Id>
SuccessorLists listSuccessors(Block<Id> ids, std::vector<std::int64_t> occurrences,
                              Block<char> spare, const ListingStep& step) {
  assert(ids.size() >= 1 && ids.size() <= UINT32_MAX);
  if constexpr (std::is_same_v<Id, std::uint8_t>)
    return countedSuccessors(ids.data(), ids.size() - 1, occurrences.size(), step);
  else
    return sortedSuccessors(std::move(ids), std::move(occurrences), std::move(spare), step);
}

template SuccessorLists listSuccessors(Block<std::uint8_t>, std::vector<std::int64_t>, Block<char>,
                                       const ListingStep&);
template SuccessorLists listSuccessors(Block<std::uint16_t>, std::vector<std::int64_t>, Block<char>,
                                       const ListingStep&);
template SuccessorLists listSuccessors(Block<std::uint32_t>, std::vector<std::int64_t>, Block<char>,
                                       const ListingStep&);
