#pragma once

// StateTable: the model's table as training builds it and generation reads it.
//
// It holds what the State records of the table say (state.hpp), laid out for generation:
//   - the entries' words, and the word of the corpus's last position, in one WordList;
//   - for each entry, its count, its percentage and where its successor records begin;
//   - for all entries together, one array of successor ids and one of their percentages,
//     each entry's records side by side in their order.
// Beside the percentages lie their group maxima (MaximaTree), about 1/15 of their size,
// so that a choice can pass over the records that no draw can make it take.
//
// A successor is named by an id: the index of its word's entry, or, for the corpus's last
// word when it has no entry, lastWordId(), one past the entries. Ids are one per distinct
// byte string, so two records name the same word exactly when their ids are equal. A successor
// record is thus 12 bytes, and a choice reads the percentages of an entry's records as one run of
// memory.
//
// A record's count is not stored: spelt out, it is recovered from its percentage (countOf).

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/block.hpp"
#include "model/maxima_tree.hpp"
#include "model/state.hpp"
#include "model/word_list.hpp"

// Byte-exactness rule 4 (DESIGN.md): doubles evaluated as doubles.
static_assert(FLT_EVAL_METHOD == 0,
              "markov's text depends on doubles evaluated as doubles, but this compiler "
              "evaluates them in a wider format (on 32-bit x86, build with -msse2 -mfpmath=sse)");

// Count as a percentage of `total`, in doubles, divided and then multiplied, so that every
// compiler and library gives the same bits (byte-exactness rule 1, DESIGN.md).
inline double percentOf(std::int64_t count, std::int64_t total) {
  return static_cast<double>(count) / static_cast<double>(total) * 100;
}

// The count whose percentOf(count, total) is `percent`, for the table spelt out (state());
// generation never uses it (byte-exactness rule 11, DESIGN.md). percent / 100 *
// total is within four roundings of the count, a relative error below 2^-50, so rounding
// it gives the count back exactly for every count below 2^49, far more words than fit in
// memory.
inline std::int64_t countOf(double percent, std::int64_t total) {
  return std::llround(percent / 100 * static_cast<double>(total));
}

class StateTable {
 public:
  using Id = std::uint32_t;  // an entry's index, or lastWordId()

  // The empty table, of a corpus of one word, which it does not hold: no word has an
  // entry, and no entry names it.
  StateTable() = default;

  // The table of a corpus of `total` words whose entries' words are words[0], ...,
  // words[E - 1] and whose last word, when it has no entry, is words[E]. Entry e's
  // successors are successors[starts[e]], ..., successors[starts[e + 1] - 1], their
  // percentages are successorProbs, in the same order, and its count is counts[e].
  // REQUIRES: starts.size() == E + 1, starts[0] == 0, starts ascending, every entry with a
  // successor, starts[E] == successors.size() == successorProbs.size(), every id at most E
  // (and below E unless words.size() == E + 1), counts.size() == E, counts summing to
  // total - 1, and each percentage percentOf(its record's count, total), the counts of an
  // entry's records summing to the entry's.
  StateTable(std::int64_t total, WordList words, std::vector<std::size_t> starts,
             Block<Id> successors, Block<double> successorProbs, std::vector<std::int64_t> counts);

  std::size_t size() const { return probs_.size(); }  // entries
  bool empty() const { return probs_.empty(); }

  // The id that names the corpus's last word where it has no entry: one past the entries.
  Id lastWordId() const { return static_cast<Id>(size()); }

  // The word of entry `id`, or for lastWordId() the last word without an entry.
  // REQUIRES: id < size(), or id == lastWordId() and some entry names the last word by it
  std::string_view word(Id id) const { return words_[id]; }

  // The entry whose word is `word`, by a scan of the words.
  std::optional<Id> find(std::string_view word) const;

  // REQUIRES: entry < size() for each of these.
  double prob(Id entry) const { return probs_[entry]; }
  std::span<const Id> successors(Id entry) const {
    return std::span(successors_.data() + starts_[entry], starts_[entry + 1] - starts_[entry]);
  }
  // The percentages of the same records.
  std::span<const double> successorProbs(Id entry) const {
    return std::span(successorProbs_.data() + starts_[entry], starts_[entry + 1] - starts_[entry]);
  }
  // The same percentages with their group maxima, for finding the next record whose
  // percentage is above a threshold without reading all those before it.
  MaximaTree successorMaxima(Id entry) const {
    return MaximaTree(successorProbs(entry),
                      std::span(maxima_).subspan(maximaStarts_[entry],
                                                 maximaStarts_[entry + 1] - maximaStarts_[entry]));
  }

  // ---- For tests: the program does not use these. ----

  // The occurrences of entry `entry`. REQUIRES: entry < size()
  std::int64_t count(Id entry) const { return counts_[entry]; }
  // Entry `entry` spelt out as a State with its successor records.
  State state(Id entry) const;
  // Every entry so, in order.
  States states() const;

 private:
  std::int64_t total_ = 1;
  WordList words_;
  std::vector<std::int64_t> counts_;  // by entry
  std::vector<double> probs_;         // by entry
  std::vector<std::size_t> starts_;   // by entry, and one past the last
  Block<Id> successors_;              // every entry's records, in entry order
  Block<double> successorProbs_;
  std::vector<std::size_t> maximaStarts_;  // by entry, and one past the last
  std::vector<double> maxima_;             // every entry's MaximaTree, in entry order
};
