#pragma once

// EntryIndex: from a word to the position of its entry in a state table, so that
// generation finds each word's entry without scanning the table.
//
// Training's WordIndex keeps the first bytes of each word in its slots, so that it seldom
// has to read the words themselves; here the words are in the table, at hand, and a lookup
// is made once per generated word, not once per corpus word. So a slot holds only the
// word's hash tag and the entry's position, a third of the size: the index is built anew
// for every walk, and filling fewer pages is what makes building it cheap. The tags are
// the words' WordKey tags, under a HashKey of this index's own.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/hash_key.hpp"
#include "model/probe_stats.hpp"
#include "model/state.hpp"

class EntryIndex {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  // REQUIRES: the entries' words are distinct, as in every table that training builds,
  // there are fewer than 2^31 of them, and `states` outlives the index.
  explicit EntryIndex(const StateTable& states, const HashKey& hashKey = HashKey::process());

  // The position of the entry whose word is `word`, or kAbsent.
  std::uint32_t find(std::string_view word) const;

  // How far the entries lie past their home slots (for tests).
  ProbeStats probeStats() const;

 private:
  struct Slot {
    std::uint32_t tag;
    std::uint32_t entryPlusOne;  // 0 marks an empty slot
  };

  std::size_t home(std::uint32_t tag) const { return tag >> shift_; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask_; }
  std::uint32_t tagOf(std::string_view word) const;

  const HashKey hashKey_;
  const StateTable& states_;
  std::vector<Slot> slots_;
  int shift_ = 32;        // 32 - log2(slots_.size())
  std::size_t mask_ = 0;  // slots_.size() - 1
};
