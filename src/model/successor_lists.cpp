#include "model/successor_lists.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <optional>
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

// The pairs of a pass between two tellings of how far it has come.
constexpr std::size_t kStepPairs = std::size_t{1} << 16;

// Calls pass(stepFrom, stepTo) for stretches that cover [from, to) in order, each of
// kStepPairs but the last, and after each told(stepTo - from), the pairs done so far.
template <class Pass, class Told>
void inSteps(std::size_t from, std::size_t to, const Pass& pass, const Told& told) {
  for (std::size_t stepFrom = from; stepFrom < to;) {
    const std::size_t stepTo = std::min(stepFrom + kStepPairs, to);
    pass(stepFrom, stepTo);
    told(stepTo - from);
    stepFrom = stepTo;
  }
}

// Where each entry's run begins when the entries' runs, of `lengths`, lie one after
// another: the lengths of the entries before it, summed; and, after the last entry's, the
// sum of all, where its run ends. The sort's runs of pairs are the entries' occurrences
// long; the counted lists' runs of records, their records.
[[gnu::noinline]] std::vector<std::size_t> runStartsOf(const std::vector<std::int64_t>& lengths) {
  std::vector<std::size_t> runStarts(lengths.size() + 1);
  std::size_t at = 0;
  for (std::size_t e = 0; e < lengths.size(); ++e) {
    runStarts[e] = at;
    at += static_cast<std::size_t>(lengths[e]);
  }
  runStarts.back() = at;
  return runStarts;
}

// A part of the dedupe's work: the entries from `first` up to `end`, whose runs lie one
// after another in the sort's array from `pairsFrom` up to `pairsTo`. The parts split the
// entries, so that each makes its own entries' records in its own runs' memory, and their
// counts in a stretch of the counts of its own, from `countsFrom`, as many as its entries
// can have records: no part writes where another reads or writes.
struct Part {
  std::size_t first, end;
  std::size_t pairsFrom, pairsTo;
  std::size_t countsFrom;
  std::size_t records = 0;  // made
};

// Writes the second word of the pairs from `from` up to `to` to `sorted`, at `places`, where
// each pair's first word has its next place, which it moves on. An entry's next place and
// the place itself are each a cache miss, fetched ahead. Tells progress(pairs placed).
template <class Id, class Place, class Progress>
[[gnu::noinline]] void placePairs(const Id* ids, std::size_t from, std::size_t to, Place* places,
                                  Id* sorted, const Progress& progress) {
  inSteps(
      from, to,
      [&](std::size_t stepFrom, std::size_t stepTo) {
        const Id* const stretch = ids + stepFrom;
        runStaggered(
            stepTo - stepFrom, [&](std::size_t i) { __builtin_prefetch(&places[stretch[i]], 1); },
            // The place may still move on by the time the pair is placed: a fetch is only a
            // hint.
            [&](std::size_t i) { __builtin_prefetch(&sorted[places[stretch[i]]], 1); },
            [&](std::size_t i) { sorted[places[stretch[i]]++] = stretch[i + 1]; });
      },
      progress);
}

// Counts into `counts` how often each entry is the first word of the pairs from `from` up
// to `to`. Tells progress(pairs counted).
template <class Id, class Progress>
[[gnu::noinline]] void countFirstWords(const Id* ids, std::size_t from, std::size_t to,
                                       std::uint32_t* counts, const Progress& progress) {
  inSteps(
      from, to,
      [&](std::size_t stepFrom, std::size_t stepTo) {
        for (std::size_t i = stepFrom; i < stepTo; ++i) ++counts[ids[i]];
      },
      progress);
}

// `size` values, or none where memory has no room for them: for the memory that lets a
// pass be split into parts, without which the pass runs in one, and makes the same.
template <class T>
std::optional<Block<T>> blockIfRoom(std::size_t size) {
  try {
    return Block<T>(size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Writes to `places` the places of all of the sort's `parts` but the last, one for each
// entry: where part p's stretch of the pairs, from stretch(p) up to stretch(p + 1), places
// its pairs of each entry, after those of the stretches before it. Each part counts its
// stretch's pairs by first word (all at once), and its places start where the counts before
// it end; `runs`, each entry's run's start, becomes where the last part's pairs start. The
// counting is the sort's work up to `work`'s first stretch(parts - 1) pairs, told to `step`.
template <class Id, class Stretch>
void stretchPlaces(const Id* ids, std::vector<std::size_t>& runs, Workers& workers,
                   std::size_t parts, const Stretch& stretch, std::size_t work,
                   const ListingStep& step, std::uint32_t* places) {
  const std::size_t entries = runs.size() - 1;
  const auto placesOf = [&](std::size_t part) { return places + part * entries; };
  PartsProgress counting(step, 0, work);
  workers.inParallel(
      parts - 1,
      [&](std::size_t part) {
        std::fill_n(placesOf(part), entries, 0);
        countFirstWords(ids, stretch(part), stretch(part + 1), placesOf(part),
                        [&, part](std::size_t done) { counting.partAt(part, done); });
      },
      [&] { counting.tell(); });
  for (std::size_t e = 0; e < entries; ++e) {
    std::size_t place = runs[e];
    for (std::size_t part = 0; part + 1 < parts; ++part) {
      const std::uint32_t count = placesOf(part)[e];
      placesOf(part)[e] = static_cast<std::uint32_t>(place);
      place += count;
    }
    runs[e] = place;
  }
}

// Writes the second word of every pair to `sorted`, entry after entry by the pair's first
// word and in corpus order within an entry, each entry's run from `runs` on (where the
// pairs come after the last entry's), and leaves in `runs` each entry's run's end instead,
// the pairs still last. The first parts of the lists' work, told to `step`, with
// `workAfter` pairs' worth to come after them; returns the pairs' worth done.
//
// The pairs are split into `parts` stretches of the corpus, placed at once, each on a
// thread of its own, from the places stretchPlaces gives them; the last part places its
// pairs from `runs` itself. (A place is below the corpus's words, fewer than 2^32.)
template <class Id>
std::size_t sortByFirstWord(const Id* ids, std::size_t pairs, std::vector<std::size_t>& runs,
                            Id* sorted, Workers& workers, std::size_t parts, std::size_t workAfter,
                            const ListingStep& step) {
  const std::size_t entries = runs.size() - 1;
  // The places of each part but the last, 4 bytes an entry each: a block, so that it goes
  // back to the system once freed (keepFirstOfEachInParts says why). Where memory has no
  // room for them, the sort is one part, which makes the same.
  std::optional<Block<std::uint32_t>> places;
  if (parts > 1) places = blockIfRoom<std::uint32_t>((parts - 1) * entries);
  if (!places) parts = 1;
  const auto stretch = [&](std::size_t part) { return pairs / parts * part; };
  // The sort's work, in pairs: the first words counted (by all its parts but the last),
  // then the pairs placed.
  const std::size_t sortWork = stretch(parts - 1) + pairs;
  const std::size_t work = sortWork + workAfter;
  if (parts > 1) stretchPlaces(ids, runs, workers, parts, stretch, work, step, places->data());
  PartsProgress placing(step, stretch(parts - 1), work);
  workers.inParallel(
      parts,
      [&](std::size_t part) {
        const auto progress = [&, part](std::size_t done) { placing.partAt(part, done); };
        if (part + 1 == parts)
          placePairs(ids, stretch(part), pairs, runs.data(), sorted, progress);
        else
          placePairs(ids, stretch(part), stretch(part + 1), places->data() + part * entries, sorted,
                     progress);
      },
      [&] { placing.tell(); });
  return sortWork;
}

// Makes each run of the part's entries in `sorted` (the runs ending at `runEnds`) its
// records, in place from the part's first pair on: the first occurrence of each word, with
// `counts`, from the part's countsFrom on, how often it occurred in the run. A record is
// never written past the run it comes from, and each run is read before the records of
// the next one are written. A word's stamp, one for each word among `stamps`, is a cache
// miss, fetched ahead from the pairs not yet overwritten. Writes where each entry's records
// start among the part's to `recordStarts`, and returns the part's records. Tells
// progress(pairs done in the part).
// REQUIRES: `stamps` are the part's own, and all clear.
template <class Id, class Progress>
[[gnu::noinline]] std::size_t keepFirstOfEach(const Part& part, const std::size_t* runEnds,
                                              Id* sorted, std::uint32_t* counts, Stamp* stamps,
                                              std::size_t* recordStarts, const Progress& progress) {
  if (part.first == part.end) return 0;
  Id* const runs = sorted + part.pairsFrom;
  std::uint32_t* const partCounts = counts + part.countsFrom;
  std::size_t entry = part.first;                        // of the pair being kept or counted
  std::size_t runEnd = runEnds[entry] - part.pairsFrom;  // of its run
  std::size_t first = 0;                                 // its first record
  std::size_t records = 0;                               // kept so far
  recordStarts[entry] = 0;
  const auto keepOrCount = [&](std::size_t i) {
    if (i == runEnd) {  // on to the next entry's run, which has a pair, as every run has
      runEnd = runEnds[++entry] - part.pairsFrom;
      first = recordStarts[entry] = records;
    }
    const Id word = runs[i];
    Stamp& seen = stamps[word];
    const auto stamp = static_cast<std::uint32_t>(entry + 1);
    if (seen.entryPlusOne == stamp) {
      ++partCounts[first + seen.record];
      return;
    }
    seen = Stamp{stamp, static_cast<std::uint32_t>(records - first)};
    runs[records] = word;
    partCounts[records++] = 1;
  };
  inSteps(
      0, part.pairsTo - part.pairsFrom,
      [&](std::size_t from, std::size_t to) {
        runStaggered(
            to - from, [&](std::size_t i) { __builtin_prefetch(&stamps[runs[from + i]]); },
            [&](std::size_t i) { keepOrCount(from + i); });
      },
      progress);
  return records;
}

// The most records entries `first` up to `end` can have: an entry has no more than its
// occurrences, nor more than the ids there are.
std::size_t mostRecords(const std::vector<std::int64_t>& occurrences, std::size_t first,
                        std::size_t end) {
  const auto ids = static_cast<std::int64_t>(occurrences.size() + 1);
  std::size_t most = 0;
  for (std::size_t e = first; e < end; ++e)
    most += static_cast<std::size_t>(std::min(occurrences[e], ids));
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
  inSteps(
      0, pairs,
      [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
          assert(ids[i] < entries && ids[i + 1] <= entries);
          const std::size_t pair = ids[i] * width + ids[i + 1];
          if (pairCounts[pair]++ == 0) firstPairs.push_back(static_cast<std::uint32_t>(pair));
        }
      },
      [&](std::size_t done) { step(static_cast<double>(done) / static_cast<double>(pairs)); });
  SuccessorLists lists;
  lists.occurrences.assign(entries, 0);
  std::vector<std::int64_t> records(entries, 0);  // by entry
  for (const std::uint32_t pair : firstPairs) {
    lists.occurrences[pair / width] += pairCounts[pair];
    ++records[pair / width];
  }
  std::vector<std::size_t> next = runStartsOf(records);  // each entry's next record
  lists.starts = next;  // with the records, firstPairs.size(), last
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

// The entries split into `count` parts of about as many pairs each, by where their runs
// start (`runStarts`, and `pairs` after the last).
std::vector<Part> partsOf(const std::vector<std::int64_t>& occurrences,
                          const std::vector<std::size_t>& runStarts, std::size_t pairs,
                          std::size_t count) {
  std::vector<Part> parts(count);
  const std::size_t entries = runStarts.size() - 1;
  std::size_t entry = 0;
  std::size_t countsFrom = 0;
  for (std::size_t p = 0; p < count; ++p) {
    Part& part = parts[p];
    part.first = entry;
    const std::size_t share = pairs / count * (p + 1);  // the pairs before the next part
    while (entry < entries && (p + 1 == count || runStarts[entry] < share)) ++entry;
    part.end = entry;
    part.pairsFrom = runStarts[part.first];
    part.pairsTo = runStarts[part.end];
    part.countsFrom = countsFrom;
    countsFrom += mostRecords(occurrences, part.first, part.end);
  }
  return parts;
}

// The least pairs a part of the dedupe, and of the sort, must have to be worth a thread of
// its own. The sort's parts count their pairs before they place them: split at a book's
// 800k pairs, the King James Bible's sort took 1.2 times as long, and 2.5 times with the
// threads started for it.
constexpr std::size_t kLeastPairsPerDedupePart = std::size_t{1} << 17;
constexpr std::size_t kLeastPairsPerSortPart = std::size_t{1} << 20;

// Makes the records of each of `parts` from the sort's runs in `sorted` (ending at
// `runEnds`, with the pairs after the last), all parts at once, each on a thread of its
// own, or one after another where memory has no room for every part's stamps; with
// `counts` from each part's countsFrom on; writes where each entry's records start among
// its part's to `recordStarts`, and each part's records to it. The last part of the lists'
// work, after `doneBefore` pairs' worth, told to `step` (PartsProgress).
template <class Id>
void keepFirstOfEachInParts(std::vector<Part>& parts, const std::vector<std::size_t>& runEnds,
                            Id* sorted, std::uint32_t* counts,
                            std::vector<std::size_t>& recordStarts, Workers& workers,
                            std::size_t doneBefore, const ListingStep& step) {
  const std::size_t pairs = runEnds.back();
  // Whether a word has been met in the current run is each part's own, and each part
  // clears its own stamps, at once with the others. A block rather than a vector: freed, it
  // goes back to the system at once, where the C library would keep the heap it had grown.
  // Without room for every part's stamps, the parts run one after another, on this thread,
  // each over the stamps of one.
  const std::size_t words = runEnds.size();  // the entries and the last word
  std::optional<Block<Stamp>> everyPartsStamps;
  if (parts.size() > 1) everyPartsStamps = blockIfRoom<Stamp>(parts.size() * words);
  const bool atOnce = everyPartsStamps.has_value();
  Block<Stamp> stamps = atOnce ? std::move(*everyPartsStamps) : Block<Stamp>(words);
  PartsProgress progress(step, doneBefore, doneBefore + pairs);
  const auto keepPart = [&](std::size_t part) {
    Stamp* const partStamps = stamps.data() + (atOnce ? part * words : 0);
    std::fill_n(partStamps, words, Stamp{0, 0});
    parts[part].records = keepFirstOfEach(
        parts[part], runEnds.data(), sorted, counts, partStamps, recordStarts.data(),
        [&, part](std::size_t done) { progress.partAt(part, done); });
  };
  if (atOnce) {
    workers.inParallel(parts.size(), keepPart, [&] { progress.tell(); });
  } else {  // each part told on this thread as it goes
    for (std::size_t part = 0; part < parts.size(); ++part) keepPart(part);
  }
}

// Moves each part's records, and their counts, down to follow those of the part before,
// and makes `recordStarts` their places among all, with one past the last. Returns the
// records.
template <class Id>
std::size_t moveTogether(const std::vector<Part>& parts, Id* sorted, std::uint32_t* counts,
                         std::vector<std::size_t>& recordStarts) {
  std::size_t records = 0;
  for (const Part& part : parts) {
    if (records != part.pairsFrom)
      std::memmove(sorted + records, sorted + part.pairsFrom, part.records * sizeof(Id));
    if (records != part.countsFrom)
      std::memmove(counts + records, counts + part.countsFrom,
                   part.records * sizeof(std::uint32_t));
    for (std::size_t e = part.first; e < part.end; ++e) recordStarts[e] += records;
    records += part.records;
  }
  recordStarts.back() = records;
  return records;
}

// The entries' occurrences, from the ends of their runs of pairs, which lie one after
// another.
std::vector<std::int64_t> occurrencesOf(const std::vector<std::size_t>& runEnds) {
  std::vector<std::int64_t> occurrences(runEnds.size() - 1);
  for (std::size_t e = 0; e < occurrences.size(); ++e)
    occurrences[e] = static_cast<std::int64_t>(runEnds[e] - (e == 0 ? 0 : runEnds[e - 1]));
  return occurrences;
}

// The lists by the sort, in the memory of the ids and of `spare`, the sort and the dedupe
// split into `parts` (kChosenParts: as many as their work and the workers allow).
template <class Id>
SuccessorLists sortedSuccessors(Block<Id> ids, std::vector<std::int64_t> occurrences,
                                Block<char> spare, const ListingStep& step, Workers& workers,
                                std::size_t parts) {
  const std::size_t pairs = ids.size() - 1;
  const std::size_t entries = occurrences.size();
  const auto partsOfWork = [&](std::size_t leastPerPart) {
    return parts == kChosenParts ? workers.partsFor(pairs, leastPerPart) : parts;
  };
  const std::size_t sortParts = partsOfWork(kLeastPairsPerSortPart);
  // Where the spare memory is more than the sort takes, as the slots of an index of
  // distinct words are many times over, the rest goes back before anything else is made.
  if (spare.size() / sizeof(Id) > pairs) spare.resize(pairs * sizeof(Id));
  // Each entry's run's start, then, once sorted, its end.
  std::vector<std::size_t> runs = runStartsOf(occurrences);
  std::vector<Part> dedupeParts =
      partsOf(occurrences, runs, pairs, partsOfWork(kLeastPairsPerDedupePart));
  const std::size_t mostCounts =
      dedupeParts.back().countsFrom + mostRecords(occurrences, dedupeParts.back().first, entries);
  // The occurrences make room for the sort's places, and are told again by the runs after
  // it: the sort's memory is training's peak, and with three parts or fewer, the places
  // take no more than they (8 bytes an entry).
  std::vector<std::int64_t>().swap(occurrences);
  // Left unwritten: the sort writes every place.
  Block<Id> sorted =
      spare.size() == 0 ? Block<Id>(pairs) : std::move(spare).template reusedAs<Id>(pairs);
  // The lists' work, in pairs: the sort's, then the pairs kept or counted.
  const std::size_t sorting =
      sortByFirstWord(ids.data(), pairs, runs, sorted.data(), workers, sortParts, pairs, step);
  assert(entries == 0 || runs[entries - 1] == pairs);
  SuccessorLists lists;
  lists.occurrences = occurrencesOf(runs);
  // The ids are no longer read.
  lists.counts = std::move(ids).template reusedAs<std::uint32_t>(mostCounts);
  lists.starts.assign(entries + 1, 0);
  keepFirstOfEachInParts(dedupeParts, runs, sorted.data(), lists.counts.data(), lists.starts,
                         workers, sorting, step);
  lists.records = moveTogether(dedupeParts, sorted.data(), lists.counts.data(), lists.starts);
  lists.successors = widenedRecords(std::move(sorted), lists.records);
  return lists;
}

}  // namespace

template <class Id>
SuccessorLists listSuccessors(Block<Id> ids, std::vector<std::int64_t> occurrences,
                              Block<char> spare, const ListingStep& step, Workers* workers,
                              std::size_t parts) {
  assert(ids.size() >= 1 && ids.size() <= UINT32_MAX && parts <= kMostParts);
  if constexpr (std::is_same_v<Id, std::uint8_t>) {
    return countedSuccessors(ids.data(), ids.size() - 1, occurrences.size(), step);
  } else {
    Workers none;
    return sortedSuccessors(std::move(ids), std::move(occurrences), std::move(spare), step,
                            workers != nullptr ? *workers : none, parts);
  }
}

template SuccessorLists listSuccessors(Block<std::uint8_t>, std::vector<std::int64_t>, Block<char>,
                                       const ListingStep&, Workers*, std::size_t);
template SuccessorLists listSuccessors(Block<std::uint16_t>, std::vector<std::int64_t>, Block<char>,
                                       const ListingStep&, Workers*, std::size_t);
template SuccessorLists listSuccessors(Block<std::uint32_t>, std::vector<std::int64_t>, Block<char>,
                                       const ListingStep&, Workers*, std::size_t);
