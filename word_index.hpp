#pragma once

// WordIndex: a hash index from words to dense ids 0, 1, 2, ... in the order the words
// were added. It stores views, not copies: every word added must outlive the index.
//
// It is an open-addressing table with linear probing, built for lookups that mostly miss
// the cache. Each slot holds the id, 31 bits of the word's hash (whose top bits also pick
// the slot, so growing never rehashes a word), and the word's first 16 bytes. A word of up
// to 15 bytes, nearly every word of a natural text, fits in its slot whole, with its
// length, and is matched without reading the text it was added from; only longer words
// are compared in full. The key is computed apart from the lookup so that a caller can
// compute it ahead of time and prefetch the slot.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

class WordIndex {
 public:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;

  // What a slot holds of a word.
  struct Key {
    std::uint64_t head[2];  // the first 16 bytes, or a short word's bytes and its length
    std::uint32_t tag;      // the high half of the hash, its lowest bit set for short words
  };
  static Key keyOf(std::string_view word);

  // The id of `word`, or kAbsent. `key` must be keyOf(word).
  std::uint32_t find(std::string_view word, Key key) const;
  std::uint32_t find(std::string_view word) const { return find(word, keyOf(word)); }

  // The id of `word` and true when it was added now (with the next free id),
  // false when it was already there. `key` must be keyOf(word).
  // Throws std::length_error past 2^31 words.
  std::pair<std::uint32_t, bool> insert(std::string_view word, Key key);

  // Adds `words` in order, as insert does each, and sets ids[i] to the id of words[i].
  // Faster than one insert at a time: the slots are prefetched a few words ahead.
  // REQUIRES: ids.size() >= words.size()
  void insertAll(std::span<const std::string_view> words, std::span<std::uint32_t> ids);

  // Hints that find or insert with this key is coming, so its slot can be fetched now.
  void prefetch(Key key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(key.tag)]);
  }

  std::string_view word(std::uint32_t id) const { return words_[id]; }
  std::size_t size() const { return words_.size(); }

 private:
  struct Slot {
    std::uint64_t head[2];
    std::uint32_t tag;
    std::uint32_t idPlusOne;  // 0 marks an empty slot
  };

  std::size_t home(std::uint32_t tag) const { return tag >> shift_; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask_; }
  // The slot of `word`, or the empty slot where it would go.
  std::size_t locate(std::string_view word, Key key) const;
  std::pair<std::uint32_t, bool> insertInline(std::string_view word, Key key);
  void grow();

  std::vector<std::string_view> words_;
  std::vector<Slot> slots_;
  int shift_ = 32;          // 32 - log2(slots_.size())
  std::size_t mask_ = 0;    // slots_.size() - 1
  std::size_t growAt_ = 0;  // the number of words that makes the slots half full
};
