#pragma once

// WordIndex: a hash index from words to dense ids 0, 1, 2, ... in the order the words
// were added. It stores views, not copies: every word added must outlive the index.
//
// It is an open-addressing table with linear probing. Each slot packs the id with the
// high 32 bits of the word's hash, which also choose the slot: a probe rarely has to
// look at the word itself, and growing never rehashes a word. The hash is
// exposed so that a caller can compute it ahead of time and prefetch the slot, which is
// how training hides the memory latency of a large vocabulary.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class WordIndex {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  static std::uint64_t hash(std::string_view word);

  // The id of `word`, or kAbsent. `hash` must be hash(word).
  std::uint32_t find(std::string_view word, std::uint64_t hash) const;
  std::uint32_t find(std::string_view word) const { return find(word, hash(word)); }

  // The id of `word` and true when it was added now (with the next free id),
  // false when it was already there.
  // Throws std::length_error when the ids would run out (2^32 - 1 words).
  std::pair<std::uint32_t, bool> insert(std::string_view word, std::uint64_t hash);

  // Hints that find/insert with this hash are coming, so the slot can be fetched now.
  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(hash)]);
  }

  std::string_view word(std::uint32_t id) const { return words_[id]; }
  std::size_t size() const { return words_.size(); }

 private:
  std::size_t home(std::uint64_t hash) const { return hash >> shift_; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
  void grow();

  std::vector<std::string_view> words_;
  // 0 marks an empty slot; otherwise (hash >> 32) << 32 | (id + 1).
  std::vector<std::uint64_t> slots_;
  int shift_ = 64;  // 64 - log2(slots_.size())
};
