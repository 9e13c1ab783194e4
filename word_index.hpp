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
//
// The hash is keyed with a HashKey, the process's secret unless one is given, so that no
// text can be made in advance whose words share one probe chain: a short word's two
// halves, each mixed with a word of the key, are multiplied as 128-bit numbers, and a long
// word's 16-byte blocks are chained the same way. Equal products are then a matter of the
// key, not of the words alone, and one multiply per short word keeps the hash cheap.
//
// The calls made for every word of a corpus (keyOf for a short word, prefetch, insert)
// are defined here, so that a caller's loop can inline them.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.hpp"
#include "hash_key.hpp"
#include "probe_stats.hpp"

class WordIndex {
 public:
  // What a slot holds of a word.
  struct Key {
    std::uint64_t head[2];  // the first 16 bytes, or a short word's bytes and its length
    std::uint32_t tag;      // the high half of the hash, its lowest bit set for short words
    // Written with the tag, so that a copy of a key just made reads what was stored
    // whole, not half of an 8-byte word.
    std::uint32_t unused = 0;
  };

  explicit WordIndex(const HashKey& hashKey = HashKey::process()) : hashKey_(hashKey) {}

  // The key of `word` in this index.
  Key keyOf(std::string_view word) const { return keyOf(hashKey_, word); }
  // The same key, computed faster when `readable` bytes from the word's start, at least
  // its size, may be read; 16 are enough.
  Key keyOf(std::string_view word, std::size_t readable) const;
  // The key of `word` in an index keyed with `hashKey`, for other indexes that hash words
  // as this one does.
  static Key keyOf(const HashKey& hashKey, std::string_view word);

  // The id of `word` and true when it was added now (with the next free id),
  // false when it was already there. `key` must be this index's keyOf(word).
  // Throws std::length_error past 2^31 words.
  std::pair<std::uint32_t, bool> insert(std::string_view word, Key key);

  // Makes room in the list of words only, not in the table, so that the list is never
  // copied as it grows. A bound far above the words to come costs address space only:
  // pages of it that are never written take no memory.
  void reserveWordList(std::size_t words) { words_.reserve(words); }

  // Hints that insert with this key is coming, so its slot can be fetched now.
  // Always inlined: GCC takes a function that only prefetches for one with no effect at
  // all, and drops the calls to it.
  [[gnu::always_inline]] void prefetch(Key key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(key.tag)]);
  }

  std::string_view word(std::uint32_t id) const { return words_[id]; }
  std::size_t size() const { return words_.size(); }

  // How far the words lie past their home slots (for tests).
  ProbeStats probeStats() const;

 private:
  struct Slot {
    std::uint64_t head[2];
    std::uint32_t tag;
    std::uint32_t idPlusOne;  // 0 marks an empty slot
  };

  static constexpr std::size_t kShortWord = 15;  // longest word whose slot holds it whole

  static Key shortKey(const HashKey& hashKey, std::uint64_t low, std::uint64_t high,
                      std::size_t size);
  static Key keyOfLong(const HashKey& hashKey, std::string_view word);

  std::size_t home(std::uint32_t tag) const { return tag >> shift_; }
  std::size_t next(std::size_t slot) const { return (slot + 1) & mask_; }
  // The slot of `word`, or the empty slot where it would go.
  std::size_t locate(std::string_view word, Key key) const;
  void grow();
  void resize(std::size_t slots);  // a power of 2

  HashKey hashKey_;
  std::vector<std::string_view> words_;
  std::vector<Slot> slots_;
  int shift_ = 32;          // 32 - log2(slots_.size())
  std::size_t mask_ = 0;    // slots_.size() - 1
  std::size_t growAt_ = 0;  // the number of words that makes the slots three quarters full
};

namespace word_index_detail {

using bytes::load32;
using bytes::load64;

inline std::uint64_t byteAt(const char* p, std::size_t i) {
  return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
}

// The bytes of a word shorter than 8 bytes, in place, read with loads that may overlap
// but never reach outside the word.
inline std::uint64_t loadShort(const char* p, std::size_t n) {
  if (n >= 4) return load32(p) | load32(p + n - 4) << (8 * (n - 4));
  if (n > 0) return byteAt(p, 0) | byteAt(p, n / 2) | byteAt(p, n - 1);
  return 0;
}

// For a word of n <= 15 bytes, which bytes of its first and of its second 8 are its own.
struct ShortWordMasks {
  std::uint64_t first[16];
  std::uint64_t second[16];
};
inline constexpr ShortWordMasks kShortWordMasks = [] {
  ShortWordMasks masks{};
  const auto lowBytes = [](std::size_t n) {
    return n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  };
  for (std::size_t n = 0; n < 16; ++n) {
    masks.first[n] = lowBytes(n);
    masks.second[n] = n > 8 ? lowBytes(n - 8) : 0;
  }
  return masks;
}();

// The high and the low half of the 128-bit product a * b, xored. Every bit of either
// factor reaches the high bits of both halves.
inline std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) {
  __extension__ using Product = unsigned __int128;
  const Product product = Product{a} * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace word_index_detail

inline WordIndex::Key WordIndex::shortKey(const HashKey& hashKey, std::uint64_t low,
                                          std::uint64_t high, std::size_t size) {
  // The length sits in the top byte, which a short word's bytes never reach.
  high |= std::uint64_t{size} << 56;
  // Each half is keyed before the two meet in the multiply: words whose halves combine to
  // the same value would otherwise collide under every key.
  const std::uint64_t h =
      word_index_detail::foldedProduct(low ^ hashKey.word[0], high ^ hashKey.word[1]);
  const auto tag = static_cast<std::uint32_t>(h >> 32) | 1;
  return Key{{low, high}, tag};
}

inline WordIndex::Key WordIndex::keyOf(const HashKey& hashKey, std::string_view word) {
  using namespace word_index_detail;
  const char* p = word.data();
  const std::size_t size = word.size();
  if (size > kShortWord) [[unlikely]]
    return keyOfLong(hashKey, word);
  return shortKey(hashKey, size >= 8 ? load64(p) : loadShort(p, size),
                  size > 8 ? loadShort(p + 8, size - 8) : 0, size);
}

inline WordIndex::Key WordIndex::keyOf(std::string_view word, std::size_t readable) const {
  using namespace word_index_detail;
  const std::size_t size = word.size();
  if (readable < 16 || size > kShortWord) [[unlikely]]
    return keyOf(word);
  // Whole loads, cut to the word's bytes: no branch on its length.
  const char* p = word.data();
  return shortKey(hashKey_, load64(p) & kShortWordMasks.first[size],
                  load64(p + 8) & kShortWordMasks.second[size], size);
}

inline std::size_t WordIndex::locate(std::string_view word, Key key) const {
  for (std::size_t i = home(key.tag);; i = next(i)) {
    const Slot& slot = slots_[i];
    if (slot.idPlusOne == 0) return i;
    if (slot.tag == key.tag && slot.head[0] == key.head[0] && slot.head[1] == key.head[1] &&
        ((key.tag & 1) != 0 || words_[slot.idPlusOne - 1] == word)) {
      return i;
    }
  }
}

inline std::pair<std::uint32_t, bool> WordIndex::insert(std::string_view word, Key key) {
  if (words_.size() == growAt_) [[unlikely]]
    grow();
  Slot& slot = slots_[locate(word, key)];
  if (slot.idPlusOne != 0) return {slot.idPlusOne - 1, false};
  const auto id = static_cast<std::uint32_t>(words_.size());
  words_.push_back(word);
  slot = Slot{{key.head[0], key.head[1]}, key.tag, id + 1};
  return {id, true};
}
