#pragma once

// SuccessorLists: each entry's successors, distinct and in the order they first followed
// it, with how often each did, made from the corpus as the sequence of its word ids.
//
// A stable counting sort by first word lays out, entry after entry, the words that followed
// each one, in corpus order. A pass over each entry's run then keeps the first occurrence
// of every word and counts the repeats, in place: a stamp for each word says whether it
// has been met in the current run, and where its record is. What is left is the table's
// successor records, in its order. Nothing is hashed, so no choice of words can slow it: it
// is linear in the corpus and the vocabulary (markov_bench's listSuccessorsOfZipf; the
// figures stand in CONTRIBUTING.md). Each of its passes reads or writes at random in
// arrays of megabytes on a large vocabulary, so each runs as a pipeline (pipeline.hpp) that
// fetches its next misses ahead. (What the fetches buy: the ledger in CONTRIBUTING.md.)
//
// On a large corpus both passes are split into parts that run at once on worker threads
// (parallel.hpp), each part making exactly what one pass would have made there, so that
// the lists are the same whatever the parts. The dedupe is split by entry, into parts of
// about as many pairs: each part's runs and records are its own, with a stamp of its own
// for each word, and the parts' records are then moved down to follow one another. The sort
// is split by stretch of the corpus: each stretch is counted by first word, so that its
// pairs of an entry are placed after those of the stretches before. (Split by entry
// instead, every part of the sort passed over every pair for its own few, and took longer
// than one pass. What the parts buy: the ledger in CONTRIBUTING.md.)
//
// The ids, and the sort's array, are as wide as the caller's ids: 2 or 4 bytes a word, and
// the records are widened from them once they are made. The counts take the place of the
// ids, which the sort leaves unread, as many as there can be records: the lists hold no
// more than the two arrays of a word each that the sort needs. Ids of 1 byte, a vocabulary
// of at most 2^8, are not sorted: their pairs are counted in one pass straight into a table
// of entries × (entries + 1) counts, at most 257 KiB, and the lists take memory of their
// own, as small as the table. A count is 32 bits: a corpus has fewer than 2^32 words
// (TableBuilder refuses more), so no pair occurs more often than that.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/block.hpp"
#include "model/parallel.hpp"

struct SuccessorLists {
  std::vector<std::int64_t> occurrences;  // by entry: its positions, all but the last
  // Entry e's records are those from starts[e] up to starts[e + 1].
  std::vector<std::size_t> starts;
  std::size_t records = 0;  // starts.back(): the distinct pairs
  // Of each record, its word's id, and how often it followed its entry; `counts` may be
  // longer than the records.
  Block<std::uint32_t> successors;
  Block<std::uint32_t> counts;
};

// As many parts as the work is worth and the workers allow (listSuccessors).
inline constexpr std::size_t kChosenParts = 0;

// Told, every so often while the lists are made, the fraction of their work done so far,
// rising to 1 (not told for a corpus of one word, which has no pair).
using ListingStep = std::function<void(double done)>;

// The lists of the corpus whose word ids, in order, are `ids`, which it takes over (and
// whose memory the lists reuse), for its entries 0 to occurrences.size() - 1, entry e
// occurring occurrences[e] times at the positions but the last (the word index counts
// them as it gives the ids, so no pass over the ids is made for them here). `spare` is
// memory no longer needed, which the sort takes before memory of its own: pages in use
// already cost less than fresh ones.
// The sort and the dedupe of sorted ids are split into `parts` run by `workers` (null for
// none: all on this thread), where the work is worth it for kChosenParts; where memory has
// no room for the parts' own, the sort is one part, and the dedupe's parts run one after
// another.
// REQUIRES: 1 <= ids.size() < 2^32; every id at most `entries`, and that only at the last
// position; each entry's id somewhere but at the last position, as often as said;
// parts <= kMostParts.
// Defined for ids of 8, 16 and 32 bits.
template <class Id>
SuccessorLists listSuccessors(
    Block<Id> ids, std::vector<std::int64_t> occurrences, Block<char> spare = Block<char>(),
    const ListingStep& step = [](double) {}, Workers* workers = nullptr,
    std::size_t parts = kChosenParts);
