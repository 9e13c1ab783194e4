#pragma once

// SuccessorCounts: how often each word follows each entry, both given as ids.
//
// Every entry has a small open-addressing table of its own (linear probing, at most five
// eighths full, doubled when it fills), whose slots hold only a successor and its count:
// the entry is implied by the table. So a slot takes 8 bytes, and the successors of one
// entry share cache lines. Counting is bound by cache misses on a large corpus, and this
// keeps the counts of the frequent entries, which take most of the lookups, in few lines.
//
// A successor's home slot is a hash of its id: a multiply by a secret odd multiplier taken
// from a HashKey, then finalMix. With a fixed multiplier, a corpus could choose which words
// follow a word so that their ids all share a home, and counting them would be quadratic.
// The multiply alone (multiply-shift hashing) would bunch ids in a stride under a few
// multipliers in a hundred; and the ids of a word's successors are often consecutive,
// since ids are given in the order words first appear.
//
// The tables are carved from large chunks of memory. A table that is outgrown is kept for
// the next table of its size, so the chunks hold little besides live tables.
//
// A slot keeps the low bits of a count in `Count`; each time they wrap, the carry goes to
// a side table. It takes billions of corpus words to need it, so it is almost always
// empty. `Count` is a parameter only so that a test can make it wrap.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/hash_key.hpp"
#include "model/memory_advice.hpp"
#include "model/probe_stats.hpp"

template <class Count = std::uint32_t>
class BasicSuccessorCounts {
 public:
  explicit BasicSuccessorCounts(const HashKey& hashKey = HashKey::process())
      : multiplier_(hashKey.successorMultiplier) {}

  // Makes the next entry id known (0, then 1, ...), with no successors yet.
  void addEntry() { tables_.push_back(Table{}); }

  // Hints that `entry` is about to be used, so that where its table lies can be fetched.
  // (The hints are always inlined: GCC takes a function that only prefetches for one with
  // no effect at all, and drops the calls to it.)
  [[gnu::always_inline]] void prefetch(std::uint32_t entry) const {
    __builtin_prefetch(&tables_[entry]);
  }
  // Hints that `word` after `entry` is about to be counted, so that its slot can be fetched.
  [[gnu::always_inline]] void prefetch(std::uint32_t entry, std::uint32_t word) const {
    const Table& table = tables_[entry];
    if (table.slots != nullptr) __builtin_prefetch(&table.slots[home(word, table)]);
  }

  // Counts `word` once more after `entry`; true when it is the first time.
  // REQUIRES: `entry` was made known by addEntry(), word < 2^32 - 1
  bool add(std::uint32_t entry, std::uint32_t word) {
    Table& table = tables_[entry];
    if (table.room == 0) [[unlikely]]
      grow(table);
    Slot& slot = table.slots[locate(word, table)];
    if (slot.wordPlusOne != 0) {
      if (++slot.count == 0) [[unlikely]]
        carries_[keyOf(entry, word)] += kCarry;
      return false;
    }
    slot = Slot{word + 1, 1};
    --table.room;
    return true;
  }

  // How often `word` followed `entry`; 0 if never.
  // REQUIRES: `entry` was made known by addEntry()
  std::int64_t count(std::uint32_t entry, std::uint32_t word) const {
    const Table& table = tables_[entry];
    if (table.slots == nullptr) return 0;
    std::int64_t count = static_cast<std::int64_t>(table.slots[locate(word, table)].count);
    if (!carries_.empty()) [[unlikely]] {
      if (const auto carry = carries_.find(keyOf(entry, word)); carry != carries_.end())
        count += carry->second;
    }
    return count;
  }

  // Frees every table, and forgets every entry and count: for when the counts have been
  // taken out, so that the memory they took can serve what is made of them.
  void release() {
    std::vector<Table>().swap(tables_);
    std::unordered_map<std::uint64_t, std::int64_t>().swap(carries_);
    std::vector<std::unique_ptr<Slot[]>>().swap(chunks_);
    for (std::vector<Slot*>& spare : spare_) std::vector<Slot*>().swap(spare);
    chunk_ = nullptr;
    chunkSize_ = 0;
    chunkUsed_ = 0;
  }

  // How far the successors of `entry` lie past their home slots (for tests).
  // REQUIRES: `entry` was made known by addEntry()
  ProbeStats probeStats(std::uint32_t entry) const {
    ProbeStats stats;
    const Table& table = tables_[entry];
    for (std::size_t i = 0; table.slots != nullptr && i <= table.mask; ++i) {
      if (table.slots[i].wordPlusOne != 0)
        stats.add(home(table.slots[i].wordPlusOne - 1, table), i, table.mask);
    }
    return stats;
  }

 private:
  static constexpr std::int64_t kCarry = std::int64_t{std::numeric_limits<Count>::max()} + 1;
  static constexpr std::size_t kFirstChunk = 4096;  // slots
  // In slots. The largest chunks are large enough for huge pages, which spare the count
  // of a large corpus a TLB miss on most of its lookups.
  static constexpr std::size_t kLargestChunk = 1 << 22;

  struct Slot {
    std::uint32_t wordPlusOne;  // 0 marks an empty slot
    Count count;                // the low bits of the count
  };
  static_assert(kLargestChunk * sizeof(Slot) >= kLargeRegion);

  struct Table {
    Slot* slots = nullptr;
    std::uint32_t room = 0;  // successors that can be added before the table grows
    std::uint32_t mask = 0;  // the number of slots less one
  };

  // The most successors a table of `slots` slots holds: five eighths of them, fewer in
  // any case than its slots, so that a probe always meets an empty slot. Counting a word
  // new to the entry probes up to an empty slot, and on corpora with many distinct pairs
  // that is most counts: such probes stay short only while the table is far from full.
  static std::size_t capacity(std::size_t slots) {
    if (slots == 0) return 0;
    return slots <= 4 ? slots - 1 : slots / 8 * 5;
  }

  // Bits 32 and up of the mixed product, which depend on every bit of the word. Distinct
  // words (below 2^32) have distinct products with an odd multiplier, and finalMix keeps
  // them distinct.
  std::size_t home(std::uint32_t word, const Table& table) const {
    return (finalMix(word * multiplier_) >> 32) & table.mask;
  }

  std::size_t locate(std::uint32_t word, const Table& table) const {
    std::size_t i = home(word, table);
    while (table.slots[i].wordPlusOne != word + 1 && table.slots[i].wordPlusOne != 0)
      i = (i + 1) & table.mask;
    return i;
  }

  static std::uint64_t keyOf(std::uint32_t entry, std::uint32_t word) {
    return std::uint64_t{entry} << 32 | word;
  }

  void grow(Table& table) {
    const std::size_t oldSlots = table.slots == nullptr ? 0 : std::size_t{table.mask} + 1;
    const std::size_t newSlots = oldSlots == 0 ? 2 : 2 * oldSlots;
    const Table old = table;
    table.slots = allocate(newSlots);
    table.mask = static_cast<std::uint32_t>(newSlots - 1);
    // The table grows only when full, so it holds capacity(oldSlots) successors.
    table.room = static_cast<std::uint32_t>(capacity(newSlots) - capacity(oldSlots));
    for (std::size_t i = 0; i < oldSlots; ++i) {
      if (old.slots[i].wordPlusOne != 0)
        table.slots[locate(old.slots[i].wordPlusOne - 1, table)] = old.slots[i];
    }
    if (oldSlots != 0) spareTables(oldSlots).push_back(old.slots);
  }

  // The outgrown tables of `slots` slots, a power of 2.
  std::vector<Slot*>& spareTables(std::size_t slots) {
    return spare_[static_cast<std::size_t>(std::countr_zero(slots))];
  }

  // Room for a table of `slots` slots, a power of 2, all empty.
  Slot* allocate(std::size_t slots) {
    std::vector<Slot*>& spare = spareTables(slots);
    Slot* region;
    if (!spare.empty()) {
      region = spare.back();
      spare.pop_back();
    } else if (slots > kLargestChunk / 4) {
      region = newChunk(slots);
    } else {
      if (chunkUsed_ + slots > chunkSize_) {
        // Each chunk twice the size of the one before, so that small corpora stay small.
        chunkSize_ = std::max(
            chunkSize_ == 0 ? kFirstChunk : std::min(2 * chunkSize_, kLargestChunk), slots);
        chunk_ = newChunk(chunkSize_);
        chunkUsed_ = 0;
      }
      region = chunk_ + chunkUsed_;
      chunkUsed_ += slots;
    }
    std::fill_n(region, slots, Slot{});
    return region;
  }

  // A chunk of `slots` slots, left unwritten: the tables carved from it are cleared as
  // they are handed out, and pages never written take no memory.
  Slot* newChunk(std::size_t slots) {
    Slot* const chunk = chunks_.emplace_back(new Slot[slots]).get();
    adviseHugePages(chunk, slots * sizeof(Slot));
    return chunk;
  }

  std::uint64_t multiplier_;                                 // odd
  std::vector<Table> tables_;                                // by entry
  std::unordered_map<std::uint64_t, std::int64_t> carries_;  // by keyOf(entry, word)

  std::vector<std::unique_ptr<Slot[]>> chunks_;
  Slot* chunk_ = nullptr;  // the chunk tables are carved from
  std::size_t chunkSize_ = 0;
  std::size_t chunkUsed_ = 0;
  std::array<std::vector<Slot*>, 33> spare_;  // outgrown tables, by log2 of their size
};

using SuccessorCounts = BasicSuccessorCounts<>;
