#pragma once

// Training logs each (entry, word) pair of ids the first time the word follows the entry.
// PairGroups holds the same pairs grouped by entry, each group in the order of the log,
// which is the order of the entry's successor records.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct EntryWordPair {
  std::uint32_t entry;
  std::uint32_t word;
};

struct PairGroups {
  // Group e is words[starts[e]], ..., words[starts[e + 1] - 1].
  std::vector<std::size_t> starts;
  std::vector<std::uint32_t> words;

  std::span<const std::uint32_t> group(std::size_t entry) const {
    return std::span(words).subspan(starts[entry], starts[entry + 1] - starts[entry]);
  }
};

// The words of `pairs` grouped by entry, for entries 0 to entries - 1, in a counting sort.
// REQUIRES: every pair's entry is below `entries`
PairGroups groupByEntry(std::span<const EntryWordPair> pairs, std::size_t entries);
