#include "model/successor_lists.hpp"

#include <algorithm>
#include <cassert>
#include <type_traits>
#include <utility>

#include "model/pipeline.hpp"

namespace {

// Whether a word has been met in the current entry's run, and where its record is.
struct Stamp {
  std::uint32_t entryPlusOne;  // of the run it was last met in; 0 for none yet
  std::uint32_t record;        // its record's place among that entry's records
};

// How far ahead of the pair being placed or taken its memory is fetched. On a large
// vocabulary an entry's counter, its run's next place and a word's stamp are each a cache
// miss, anywhere in megabytes.
constexpr std::size_t kAhead = kStageDistance;

}  // namespace

template <class Count>
BasicSuccessorLists<Count> listSuccessors(Block<std::uint32_t> ids, std::size_t entries,
                                          Block<char> spare) {
  assert(ids.size() >= 1);
  const std::size_t pairs = ids.size() - 1;
  BasicSuccessorLists<Count> lists;

  std::vector<std::int64_t>& occurrences = lists.occurrences;
  occurrences.assign(entries, 0);
  for (std::size_t i = 0; i < pairs; ++i) {
    if (i + kAhead < pairs) __builtin_prefetch(&occurrences[ids[i + kAhead]], 1);
    assert(ids[i] < entries);
    ++occurrences[ids[i]];
  }

  // starts[e + 1] is where entry e's run goes next, and so, once every pair is placed,
  // where it ends: the start of entry e + 1's.
  std::vector<std::size_t>& starts = lists.starts;
  starts.resize(entries + 1);
  for (std::size_t e = 0, at = 0; e + 1 < entries; ++e) {
    at += static_cast<std::size_t>(occurrences[e]);
    starts[e + 2] = at;
  }
  // Left unwritten: the sort writes every place.
  lists.successors = spare.size() == 0 ? Block<std::uint32_t>(pairs)
                                       : std::move(spare).reusedAs<std::uint32_t>(pairs);
  std::uint32_t* const sorted = lists.successors.data();
  runStaggered<kAhead>(
      pairs, [&](std::size_t i) { __builtin_prefetch(&starts[ids[i] + 1], 1); },
      // The place may still move on by the time the pair is placed: a fetch is only a hint.
      [&](std::size_t i) { __builtin_prefetch(&sorted[starts[ids[i] + 1]], 1); },
      [&](std::size_t i) {
        assert(ids[i + 1] <= entries);
        sorted[starts[ids[i] + 1]++] = ids[i + 1];
      });
  assert(entries == 0 || starts[entries] == pairs);

  if constexpr (std::is_same_v<Count, std::uint32_t>) {
    lists.counts = std::move(ids);
  } else {
    ids = Block<std::uint32_t>();
    lists.counts = Block<Count>(pairs);
  }
  Count* const counts = lists.counts.data();

  // Each run becomes its records, in place: a record is never written past the run it
  // comes from, and each run is read before the records of the next one are written.
  std::vector<Stamp> stamps(entries + 1, Stamp{0, 0});
  std::size_t records = 0;
  for (std::size_t e = 0, from = 0; e < entries; ++e) {
    const std::size_t to = starts[e + 1];
    const std::size_t first = records;
    const auto stamp = static_cast<std::uint32_t>(e + 1);
    starts[e] = first;
    for (std::size_t i = from; i < to; ++i) {
      // Ahead of the records written so far, so not yet overwritten.
      if (i + kAhead < pairs) __builtin_prefetch(&stamps[sorted[i + kAhead]]);
      const std::uint32_t word = sorted[i];
      Stamp& seen = stamps[word];
      if (seen.entryPlusOne != stamp) {
        seen = Stamp{stamp, static_cast<std::uint32_t>(records - first)};
        sorted[records] = word;
        counts[records] = 1;
        ++records;
      } else if (++counts[first + seen.record] == 0) [[unlikely]] {
        lists.carries.push_back(first + seen.record);
      }
    }
    from = to;
  }
  starts[entries] = records;
  lists.records = records;
  lists.successors.resize(records);
  std::sort(lists.carries.begin(), lists.carries.end());
  return lists;
}

template BasicSuccessorLists<std::uint32_t> listSuccessors(Block<std::uint32_t>, std::size_t,
                                                           Block<char>);
template BasicSuccessorLists<std::uint8_t> listSuccessors(Block<std::uint32_t>, std::size_t,
                                                          Block<char>);
