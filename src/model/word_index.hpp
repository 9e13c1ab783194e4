#pragma once

// WordIndex: a hash index from words to dense ids 0, 1, 2, ... in the order the words
// were added. It stores views, not copies: every word added must outlive the index.
//
// It is an open-addressing table with linear probing, built for lookups that mostly miss
// the cache. Each slot holds the id and the word's WordKey, whose tag picks the slot, so
// growing never rehashes a word, and which holds a short word whole, so that nearly every
// word is matched without reading the text it was added from. The key is computed apart
// from the lookup, so that a caller can compute it ahead of time and prefetch the slot;
// the calls made for every word of a corpus (keyOf, prefetch, insert) are defined here,
// where a caller's loop can inline them. The slots double in place as the words come in
// (word_index.cpp), so a doubling asks only for the memory it adds; what that and where
// blocks are made buy is in block_memory.hpp.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "model/block.hpp"
#include "model/hash_key.hpp"
#include "model/probe_stats.hpp"
#include "model/word_key.hpp"
#include "model/words.hpp"

class WordIndex {
 public:
  // The words' keys are taken under `hashKey`.
  explicit WordIndex(const HashKey& hashKey = HashKey::process()) : hashKey_(hashKey) {}

  WordKey keyOf(std::string_view word) const { return wordKeyOf(hashKey_, word); }
  WordKey keyOf(TextWord word) const { return wordKeyOf(hashKey_, word); }

  // The id of `word` and true when it was added now (with the next free id),
  // false when it was already there. Two words get one id exactly when their bytes are
  // equal (byte-exactness rule 8, DESIGN.md).
  // REQUIRES: key == keyOf(word)
  // Throws std::length_error past 2^31 words, and std::bad_alloc; the index is of no
  // further use then.
  std::pair<std::uint32_t, bool> insert(std::string_view word, WordKey key);

  // Hints that insert with this key is coming, so its slot can be fetched now.
  // Always inlined: GCC takes a function that only prefetches for one with no effect at
  // all, and drops the calls to it.
  [[gnu::always_inline]] void prefetch(WordKey key) const {
    if (slots_.size() == 0) return;
    // A slot can straddle two cache lines: both are fetched.
    const char* const slot = reinterpret_cast<const char*>(&slots_[home(key.tag)]);
    __builtin_prefetch(slot);
    __builtin_prefetch(slot + sizeof(Slot) - 1);
  }

  std::string_view word(std::uint32_t id) const { return words_[id]; }
  std::size_t size() const { return size_; }

  // How far the words lie past their home slots (for tests).
  ProbeStats probeStats() const;

 private:
  struct Slot {
    std::uint64_t head[2];
    std::uint32_t tag;
    std::uint32_t idPlusOne;  // 0 marks an empty slot
  };

  std::size_t home(std::uint32_t tag) const { return tag >> shift_; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask_; }
  // The slot of `word`, or the empty slot where it would go.
  std::size_t locate(std::string_view word, WordKey key) const;
  bool isFull(std::size_t slot) const { return slots_[slot].idPlusOne != 0; }
  void grow();  // doubles the slots, and the room for words
  // Moves the words of the first `old` slots, the slots before the doubling, to theirs.
  void moveWords(std::size_t old);
  void place(const Slot& slot);  // in the first free slot from its home

  HashKey hashKey_;
  // The words by id, with room for growAt_ of them. The words and the slots are grown
  // in place where the system can, so that a doubling asks only for the memory it adds.
  Block<std::string_view> words_;
  std::size_t size_ = 0;  // words added
  Block<Slot> slots_;
  int shift_ = 32;          // 32 - log2(slots_.size())
  std::size_t mask_ = 0;    // slots_.size() - 1
  std::size_t growAt_ = 0;  // the number of words that makes the slots three quarters full
};

inline std::size_t WordIndex::locate(std::string_view word, WordKey key) const {
  for (std::size_t i = home(key.tag);; i = next(i)) {
    const Slot& slot = slots_[i];
    if (slot.idPlusOne == 0) return i;
    if (slot.tag == key.tag && slot.head[0] == key.head[0] && slot.head[1] == key.head[1] &&
        (key.holdsWholeWord() || words_[slot.idPlusOne - 1] == word)) {
      return i;
    }
  }
}

inline std::pair<std::uint32_t, bool> WordIndex::insert(std::string_view word, WordKey key) {
  if (size_ == growAt_) [[unlikely]]
    grow();
  Slot& slot = slots_[locate(word, key)];
  if (slot.idPlusOne != 0) return {slot.idPlusOne - 1, false};
  const auto id = static_cast<std::uint32_t>(size_);
  words_[size_++] = word;
  slot = Slot{{key.head[0], key.head[1]}, key.tag, id + 1};
  return {id, true};
}
