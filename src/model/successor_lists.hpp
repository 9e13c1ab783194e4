#pragma once

// SuccessorLists: each entry's successors, distinct and in the order they first followed
// it, with how often each did, made from the corpus as the sequence of its word ids.
//
// A stable counting sort by first word lays out, entry after entry, the words that followed
// each one, in corpus order. A pass over each entry's run then keeps the first occurrence
// of every word and counts the repeats, in place: a stamp for each word says whether it
// has been met in the current run, and where its record is. What is left is the table's
// successor records, in its order. Nothing is hashed, so no choice of words can slow it: it
// is linear in the corpus and the vocabulary.
//
// The counts take the place of the ids, which the sort leaves unread: the lists hold no
// more than the two arrays of a word each that the sort needs.
//
// A record's count keeps its low bits in `Count`; each time they wrap, the record's index
// is noted once more. It takes billions of corpus words to need it, so the notes are almost
// always none. `Count` is a parameter only so that a test can make it wrap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/block.hpp"

template <class Count = std::uint32_t>
struct BasicSuccessorLists {
  std::vector<std::int64_t> occurrences;  // by entry: its positions, all but the last
  // Entry e's records are those from starts[e] up to starts[e + 1].
  std::vector<std::size_t> starts;
  std::size_t records = 0;  // starts.back(): the distinct pairs
  // Of each record, its word's id, and the low bits of its count; `counts` may be longer
  // than the records.
  Block<std::uint32_t> successors;
  Block<Count> counts;
  std::vector<std::size_t> carries;  // records whose count wrapped, once for each wrap, ascending

  // How often record `record`'s word followed its entry, in full, given the low bits.
  // REQUIRES: record < records
  std::int64_t count(std::size_t record, Count low) const {
    auto count = static_cast<std::int64_t>(low);
    if (!carries.empty()) [[unlikely]] {
      const auto [first, last] = std::equal_range(carries.begin(), carries.end(), record);
      count += kCarry * (last - first);
    }
    return count;
  }
  std::int64_t count(std::size_t record) const { return count(record, counts[record]); }

  static constexpr std::int64_t kCarry = std::int64_t{Count(~Count{0})} + 1;
};

using SuccessorLists = BasicSuccessorLists<>;

// The lists of the corpus whose word ids, in order, are `ids`, which it takes over (and
// whose memory it reuses), for its entries 0 to entries - 1. `spare` is memory no longer
// needed, which the sort takes before memory of its own: pages in use already cost less
// than fresh ones.
// REQUIRES: ids.size() >= 1; every id at most `entries`, and that only at the last
// position; each entry's id somewhere but at the last position.
template <class Count = std::uint32_t>
BasicSuccessorLists<Count> listSuccessors(Block<std::uint32_t> ids, std::size_t entries,
                                          Block<char> spare = Block<char>());

extern template BasicSuccessorLists<std::uint32_t> listSuccessors(Block<std::uint32_t>, std::size_t,
                                                                  Block<char>);
extern template BasicSuccessorLists<std::uint8_t> listSuccessors(Block<std::uint32_t>, std::size_t,
                                                                 Block<char>);
