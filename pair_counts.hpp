#pragma once

// PairCounts: how often each (entry, following word) pair of ids occurs.
//
// It is an open-addressing table with linear probing, built for counting that mostly
// misses the cache: the hash is computed apart from the count so that a caller can
// prefetch the slot, and the count lives in the slot, so counting a pair touches one
// cache line (two when its probe runs past the end of one).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class PairCounts {
 public:
  struct Pair {
    std::uint32_t entry;
    std::uint32_t word;
  };

  // Multiplicative: the top bits of the product, which pick the slot, depend on every bit
  // of the pair.
  static std::uint64_t hash(Pair pair) {
    const std::uint64_t x = std::uint64_t{pair.entry} << 32 | pair.word;
    return (x ^ (x >> 29)) * 0x9e3779b97f4a7c15ULL;
  }

  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash >> shift_]);
  }

  // Counts one more `pair`; true when it is the first. `hash` must be hash(pair).
  // REQUIRES: pair.entry < 2^32 - 1
  bool add(Pair pair, std::uint64_t hash) {
    if (size_ == growAt_) [[unlikely]] grow();
    const std::uint64_t key = keyOf(pair);
    Slot& slot = slots_[locate(key, hash)];
    if (slot.key != 0) {
      ++slot.count;
      return false;
    }
    slot = Slot{key, 1};
    ++size_;
    return true;
  }

  // The count of `pair`. `hash` must be hash(pair).
  // REQUIRES: `pair` was added.
  std::int64_t count(Pair pair, std::uint64_t hash) const { return slots_[locate(keyOf(pair), hash)].count; }

 private:
  struct Slot {
    std::uint64_t key;  // keyOf(pair); 0 marks an empty slot
    std::int64_t count;
  };

  // The pair in one number that is never 0, so that a probe compares it in one step.
  static std::uint64_t keyOf(Pair pair) { return std::uint64_t{pair.entry + 1} << 32 | pair.word; }
  static Pair pairOf(std::uint64_t key) {
    return Pair{static_cast<std::uint32_t>(key >> 32) - 1, static_cast<std::uint32_t>(key)};
  }

  std::size_t next(std::size_t slot) const { return (slot + 1) & mask_; }

  // The slot of `key`, or the empty slot where it would go.
  std::size_t locate(std::uint64_t key, std::uint64_t hash) const {
    std::size_t i = hash >> shift_;
    while (slots_[i].key != key && slots_[i].key != 0) i = next(i);
    return i;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    mask_ = slots_.size() - 1;
    // Three quarters full at most: four slots share a cache line, so probes stay short.
    growAt_ = slots_.size() / 4 * 3;
    for (const Slot& slot : old) {
      if (slot.key != 0) slots_[locate(slot.key, hash(pairOf(slot.key)))] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;          // 64 - log2(slots_.size())
  std::size_t mask_ = 0;    // slots_.size() - 1
  std::size_t growAt_ = 0;  // the size that makes the slots three quarters full
};
