#include "word_index.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kInitialSlots = 1024;
constexpr std::size_t kShortWord = 15;  // longest word whose slot holds it whole
// Slots are found by 32 bits of hash and kept at most half full.
constexpr std::size_t kMaxWords = std::size_t{1} << 31;

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t byteAt(const char* p, std::size_t i) {
  return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
}

// The bytes of a word shorter than 8 bytes, in place, read with loads that may overlap
// but never reach outside the word.
std::uint64_t loadShort(const char* p, std::size_t n) {
  if (n >= 4) return load32(p) | load32(p + n - 4) << (8 * (n - 4));
  if (n > 0) return byteAt(p, 0) | byteAt(p, n / 2) | byteAt(p, n - 1);
  return 0;
}

// Multiply-xorshift steps in the manner of MurmurHash3's finaliser, so that every input
// bit reaches the high bits, which pick the slot and make the tag.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

WordIndex::Key WordIndex::keyOf(std::string_view word) {
  const char* p = word.data();
  const std::size_t size = word.size();
  if (size <= kShortWord) {
    // The length sits in the top byte, which a short word's bytes never reach.
    const std::uint64_t low = size >= 8 ? load64(p) : loadShort(p, size);
    const std::uint64_t high = (size > 8 ? loadShort(p + 8, size - 8) : 0) | std::uint64_t{size} << 56;
    // One multiply-xorshift round is enough here: the bytes are few, and cheap keys matter
    // because every word of the corpus needs one.
    std::uint64_t h = (low ^ std::rotl(high, 29)) * 0x9fb21c651e98df25ULL;
    h = (h ^ (h >> 32)) * 0xd6e8feb86659fd93ULL;
    const auto tag = static_cast<std::uint32_t>(h >> 32) | 1;
    return Key{{low, high}, tag};
  }
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ size;
  std::size_t n = size;
  for (; n >= 8; p += 8, n -= 8) h = mix(h ^ load64(p));
  h ^= n > 0 ? loadShort(p, n) ^ 0x5bd1e995ULL : 0;
  const auto tag = static_cast<std::uint32_t>(mix(h) >> 32) & ~std::uint32_t{1};
  return Key{{load64(word.data()), load64(word.data() + 8)}, tag};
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

std::uint32_t WordIndex::find(std::string_view word, Key key) const {
  if (slots_.empty()) return kAbsent;
  return slots_[locate(word, key)].idPlusOne - 1;  // an empty slot gives kAbsent
}

std::pair<std::uint32_t, bool> WordIndex::insert(std::string_view word, Key key) {
  return insertInline(word, key);
}

// insert, in a form the compiler can inline into insertAll's loop.
inline std::pair<std::uint32_t, bool> WordIndex::insertInline(std::string_view word, Key key) {
  if (words_.size() == growAt_) [[unlikely]] {
    if (words_.size() >= kMaxWords) throw std::length_error("too many distinct words");
    grow();
  }
  Slot& slot = slots_[locate(word, key)];
  if (slot.idPlusOne != 0) return {slot.idPlusOne - 1, false};
  const auto id = static_cast<std::uint32_t>(words_.size());
  words_.push_back(word);
  slot = Slot{{key.head[0], key.head[1]}, key.tag, id + 1};
  return {id, true};
}

void WordIndex::insertAll(std::span<const std::string_view> words, std::span<std::uint32_t> ids) {
  constexpr std::size_t kBatch = 256;
  constexpr std::size_t kPrefetchDistance = 8;
  std::array<Key, kBatch> keys;
  for (std::size_t start = 0; start < words.size(); start += kBatch) {
    const std::span<const std::string_view> batch = words.subspan(start, std::min(kBatch, words.size() - start));
    for (std::size_t i = 0; i < batch.size(); ++i) keys[i] = keyOf(batch[i]);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (i + kPrefetchDistance < batch.size()) prefetch(keys[i + kPrefetchDistance]);
      ids[start + i] = insertInline(batch[i], keys[i]).first;
    }
  }
}

void WordIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kInitialSlots : 2 * old.size(), Slot{});
  shift_ = 32 - std::countr_zero(slots_.size());
  mask_ = slots_.size() - 1;
  // Half full at most: probe sequences stay short, and a miss soon meets an empty slot.
  growAt_ = slots_.size() / 2;
  for (const Slot& slot : old) {
    if (slot.idPlusOne == 0) continue;
    std::size_t i = home(slot.tag);
    while (slots_[i].idPlusOne != 0) i = next(i);
    slots_[i] = slot;
  }
}
