#pragma once

// WordIndex: a hash index from words to dense ids 0, 1, 2, ... in the order the words
// were added, with how often each was inserted. It keeps each word's bytes, once, in a
// WordList, where a text can also be read in just after the words (room()), so that a
// word met there for the first time is only moved down, and nothing else of the text stays.
//
// It is an open-addressing table with linear probing, built for lookups that mostly miss
// the cache. Each slot holds the id, the word's count and its WordKey, whose tag picks the
// slot, so growing never rehashes a word, and which holds a short word whole, so that
// nearly every word is matched without reading its bytes. Counted in its slot, a word's
// count costs no cache miss of its own: the slot is fetched for the id anyway (against
// counts by id in an array of their own: the ledger in CONTRIBUTING.md). A slot is
// 32 bytes, so that in a large index, whose block starts a page, it never straddles two
// cache lines. The key is computed apart from the lookup, so that a caller can compute it
// ahead of time and prefetch the slot; the calls made for every word of a corpus (keyOf,
// prefetch, insert) are defined here, where a caller's loop can inline them. The slots
// double in place as the words come in (word_index.cpp), so a doubling asks only for the
// memory it adds; what that and where blocks are made buy is in block_memory.hpp.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/block.hpp"
#include "model/hash_key.hpp"
#include "model/probe_stats.hpp"
#include "model/word_key.hpp"
#include "model/word_list.hpp"
#include "model/words.hpp"

class WordIndex {
 public:
  // The words' keys are taken under `hashKey`.
  explicit WordIndex(const HashKey& hashKey = HashKey::process()) : hashKey_(hashKey) {}

  WordKey keyOf(std::string_view word) const { return wordKeyOf(hashKey_, word); }
  WordKey keyOf(TextWord word) const { return wordKeyOf(hashKey_, word); }

  // The id of `word` and true when it was added now (with the next free id), false when it
  // was already there; either way it counts once more. Two words get one id exactly when
  // their bytes are equal (byte-exactness rule 8, DESIGN.md).
  // REQUIRES: key == keyOf(word); `word` lies outside the index, or in what room() gave
  // since the last insert.
  // Throws std::length_error past 2^31 distinct words, and std::bad_alloc; the index is of no
  // further use then.
  std::pair<std::uint32_t, bool> insert(std::string_view word, WordKey key);

  // Hints that insert with this key is coming, so its slot can be fetched now.
  // Always inlined: GCC takes a function that only prefetches for one with no effect at
  // all, and drops the calls to it.
  [[gnu::always_inline]] void prefetch(WordKey key) const {
    if (slots_.size() == 0) return;
    __builtin_prefetch(&slots_[home(key.tag)], 1);  // to be written: its count, or all of it
  }

  std::string_view word(std::uint32_t id) const { return words_[id]; }
  std::size_t size() const { return words_.size(); }

  // Room for a text to be read in just after the words (WordList::room).
  std::span<char> room(std::size_t bytes) { return words_.room(bytes); }
  // Gives back the room, once no more text comes.
  void shrinkRoom() { words_.shrinkRoom(); }

  // How often each word was inserted, by id.
  std::vector<std::int64_t> counts() const;
  // The words, by id, and the memory of the slots, for another use; the index is left
  // empty.
  std::pair<WordList, Block<char>> takeApart() &&;

  // How far the words lie past their home slots (for tests).
  ProbeStats probeStats() const;

 private:
  struct Slot {
    std::uint64_t head[2];
    std::uint32_t tag;
    std::uint32_t idPlusOne;  // 0 marks an empty slot
    std::uint32_t count;      // of inserts of the word
    std::uint32_t unused;     // so that slots of a block of pages never straddle a line
  };
  static_assert(sizeof(Slot) == 32);

  std::size_t home(std::uint32_t tag) const { return tag >> shift_; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask_; }
  // The slot of `word`, or the empty slot where it would go.
  std::size_t locate(std::string_view word, WordKey key) const;
  bool isFull(std::size_t slot) const { return slots_[slot].idPlusOne != 0; }
  void grow();  // doubles the slots
  // Moves the words of the first `old` slots, the slots before the doubling, to theirs.
  void moveWords(std::size_t old);
  void place(const Slot& slot);  // in the first free slot from its home

  HashKey hashKey_;
  WordList words_;  // by id
  // Grown in place where the system can, so that a doubling asks only for the memory it
  // adds.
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
  if (words_.size() == growAt_) [[unlikely]]
    grow();
  Slot& slot = slots_[locate(word, key)];
  if (slot.idPlusOne != 0) {
    ++slot.count;
    return {slot.idPlusOne - 1, false};
  }
  const auto id = static_cast<std::uint32_t>(words_.size());
  words_.push_back(word);
  slot = Slot{{key.head[0], key.head[1]}, key.tag, id + 1, 1, 0};
  return {id, true};
}
