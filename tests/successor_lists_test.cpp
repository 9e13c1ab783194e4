// Training's successor lists from a sequence of word ids: each entry's distinct successors
// in first-appearance order with their counts, against a plain scan, from ids of each width.

#include "model/successor_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "failing_allocation.hpp"
#include "random.hpp"

namespace {

using Ids = std::vector<std::uint32_t>;
// Of each entry, its successors and their counts, in order.
using Lists = std::vector<std::vector<std::pair<std::uint32_t, std::int64_t>>>;

// Ids numbered in order of first occurrence, as training gives them.
Ids firstOccurrenceIds(const Ids& words) {
  std::vector<std::int64_t> idOf;
  Ids ids;
  std::uint32_t next = 0;
  for (const std::uint32_t word : words) {
    if (word >= idOf.size()) idOf.resize(word + 1, -1);
    if (idOf[word] < 0) idOf[word] = next++;
    ids.push_back(static_cast<std::uint32_t>(idOf[word]));
  }
  return ids;
}

// The entries' occurrences at every position but the last.
std::vector<std::int64_t> occurrencesOf(const Ids& ids) {
  std::vector<std::int64_t> occurrences;
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
    if (ids[i] >= occurrences.size()) occurrences.resize(ids[i] + 1);
    ++occurrences[ids[i]];
  }
  return occurrences;
}

Lists plainLists(const Ids& ids) {
  Lists lists(occurrencesOf(ids).size());
  for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
    auto& list = lists[ids[i]];
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& record) { return record.first == ids[i + 1]; });
    if (found == list.end())
      list.emplace_back(ids[i + 1], 1);
    else
      ++found->second;
  }
  return lists;
}

// Checks that the fractions `told` rise to the whole of the work, and never past it: each
// is a place on the progress line.
void expectRisingToTheWhole(const std::vector<double>& told) {
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(1.0, told.empty() ? 0.0 : told.back());
}

// The lists of entries with `occurrences`, spelt out.
Lists spelt(const SuccessorLists& lists, const std::vector<std::int64_t>& occurrences) {
  EXPECT_EQ(occurrences, lists.occurrences);
  EXPECT_EQ(occurrences.size() + 1, lists.starts.size());
  EXPECT_EQ(lists.records, lists.starts.back());
  Lists spelt(occurrences.size());
  for (std::size_t e = 0; e < occurrences.size(); ++e) {
    for (std::size_t record = lists.starts[e]; record < lists.starts[e + 1]; ++record)
      spelt[e].emplace_back(lists.successors[record], lists.counts[record]);
  }
  return spelt;
}

// The lists made from `ids` as Ids, as narrow ids are, on this thread alone, or with the
// sort and the dedupe split into `parts` run by `threads` workers and this thread, which
// runs the parts beyond the workers, as it does where threads cannot be started.
template <class Id>
Lists listsOf(const Ids& ids, std::size_t parts = kChosenParts, std::size_t threads = 0) {
  const std::vector<std::int64_t> occurrences = occurrencesOf(ids);
  Block<Id> block(ids.size());
  std::transform(ids.begin(), ids.end(), block.data(), [](std::uint32_t id) { return Id(id); });
  Workers workers(threads);
  std::vector<double> told;  // how far the lists said they had come, in turn
  const SuccessorLists lists = listSuccessors(
      std::move(block), occurrences, Block<char>(), [&told](double done) { told.push_back(done); },
      &workers, parts);
  if (ids.size() > 1) expectRisingToTheWhole(told);
  return spelt(lists, occurrences);
}

TEST(SuccessorLists, MatchThePlainScan) {
  Random random(11);
  // Every word of a vocabulary in turn, scrambled: as many ids as a byte holds, when
  // `vocabulary` is 256, or one fewer and a last word of its own.
  const auto cycled = [](std::size_t size, std::uint32_t vocabulary, bool newLast) {
    Ids words;
    for (std::uint32_t i = 0; i < size; ++i) words.push_back(i * 7 % vocabulary);
    if (newLast) words.push_back(vocabulary);
    return words;
  };
  const auto skewed = [&random](std::size_t size, int vocabulary) {
    Ids words;
    for (std::size_t i = 0; i < size; ++i) {
      const double u = random();
      words.push_back(static_cast<std::uint32_t>(u * u * u * vocabulary));
    }
    return words;
  };
  const Ids cases[] = {
      {0},
      {0, 0},
      {0, 1},                 // the last word has no entry
      {0, 1, 0},              // it does
      {0, 1, 2, 1, 3, 1, 2},  // 1's successors in first-appearance order: 2, 3
      {0, 1, 2, 1, 0},        // and here 2, 0
      cycled(3000, 256, false),
      cycled(3000, 255, true),
      skewed(20'000, 3000),
      skewed(20'000, 5),
      skewed(5000, 1'000'000),      // nearly every pair distinct
      skewed(5000, 300),            // more than 2^8 ids, some entries with all of them
      cycled(600'000, 1000, true),  // more pairs in each part than between two tellings
      // Entry 0 followed by every id, the last word's own too: as many records as an entry
      // can have, beside entries that have fewer than their occurrences.
      [] {
        Ids words;
        for (std::uint32_t id = 0; id < 400; ++id) words.insert(words.end(), {0, id, 0, id});
        words.insert(words.end(), {0, 400});
        return words;
      }(),
  };
  for (const Ids& words : cases) {
    const Ids ids = firstOccurrenceIds(words);
    const Lists plain = plainLists(ids);
    EXPECT_EQ(plain, listsOf<std::uint32_t>(ids)) << ids.size() << " ids";
    // Ids of 1 and 2 bytes, where they hold every id.
    const std::uint32_t most = *std::max_element(ids.begin(), ids.end());
    if (most <= UINT16_MAX) {
      EXPECT_EQ(plain, listsOf<std::uint16_t>(ids)) << ids.size() << " ids";
    }
    if (most <= UINT8_MAX) {
      EXPECT_EQ(plain, listsOf<std::uint8_t>(ids)) << ids.size() << " ids";
    }
    // The sort and the dedupe in parts, as many as there may be, even more than the
    // entries, on as many threads or fewer.
    for (std::size_t parts = 1; parts <= kMostParts; ++parts) {
      for (std::size_t threads = 0; threads < parts; ++threads) {
        EXPECT_EQ(plain, listsOf<std::uint32_t>(ids, parts, threads))
            << ids.size() << " ids, " << parts << " parts, " << threads << " threads";
        if (most <= UINT16_MAX) {
          EXPECT_EQ(plain, listsOf<std::uint16_t>(ids, parts, threads))
              << ids.size() << " ids, " << parts << " parts, " << threads << " threads";
        }
      }
    }
  }
}

// With the nth allocation failed, for every n in turn: where it is the memory the parts have
// of their own (the sort's places, the dedupe's stamps), the lists are made in one part, or
// one part at a time, and are the same; any other ends in std::bad_alloc.
TEST(SuccessorLists, InPartsMadeTheSameOrOutOfMemoryWithAnyAllocationFailed) {
  Ids words;
  for (std::uint32_t i = 0; i < 3000; ++i) words.push_back(i * 7 % 50);
  const Ids ids = firstOccurrenceIds(words);
  const std::vector<std::int64_t> occurrences = occurrencesOf(ids);
  const Lists plain = plainLists(ids);
  Workers workers(2);  // its threads allocate nothing once started
  int madeWithOneFailed = 0;
  for (std::uint64_t n = 1;; ++n) {
    Block<std::uint32_t> block(ids.size());
    std::copy(ids.begin(), ids.end(), block.data());
    std::optional<SuccessorLists> lists;
    std::vector<double> told;  // how far the lists said they had come, in turn
    told.reserve(1000);        // so that telling takes no memory of its own
    bool struck = false;
    {
      const FailingAllocation failing(n);
      try {
        lists = listSuccessors(
            std::move(block), occurrences, Block<char>(),
            [&told](double done) { told.push_back(done); }, &workers, 3);
      } catch (const std::bad_alloc&) {
      }
      struck = failing.struck();
    }
    if (lists) {
      SCOPED_TRACE(n);
      expectRisingToTheWhole(told);
    }
    if (!struck) {
      ASSERT_TRUE(lists) << "none failed, at " << n;
      EXPECT_EQ(plain, spelt(*lists, occurrences));
      break;
    }
    if (lists) {
      EXPECT_EQ(plain, spelt(*lists, occurrences)) << "at " << n;
      ++madeWithOneFailed;
    }
  }
  EXPECT_EQ(2, madeWithOneFailed) << "the sort's places and the dedupe's stamps";
}

}  // namespace
