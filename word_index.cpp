#include "word_index.hpp"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::size_t kInitialSlots = 1024;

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

// Multiply-xorshift steps in the manner of MurmurHash3's finaliser: every input bit
// reaches the high bits, which pick the slot and make the tag.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t tagOf(std::uint64_t hash) { return hash & 0xffffffff00000000ULL; }

}  // namespace

std::uint64_t WordIndex::hash(std::string_view word) {
  const char* p = word.data();
  std::size_t n = word.size();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  // Whole 8-byte blocks, then the tail read as overlapping loads so that no byte
  // outside the word is touched.
  for (; n >= 8; p += 8, n -= 8) h = (h ^ load64(p)) * 0x9fb21c651e98df25ULL, h ^= h >> 29;
  std::uint64_t tail = 0;
  if (n >= 4) {
    tail = load32(p) << 32 | load32(p + n - 4);
  } else if (n > 0) {
    const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    tail = byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
  }
  return mix(h ^ tail ^ (n << 59));
}

std::uint32_t WordIndex::find(std::string_view word, std::uint64_t hash) const {
  if (slots_.empty()) return kAbsent;
  const std::uint64_t tag = tagOf(hash);
  for (std::size_t i = home(hash);; i = next(i)) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return kAbsent;
    const auto id = static_cast<std::uint32_t>(slot) - 1;
    if (tagOf(slot) == tag && words_[id] == word) return id;
  }
}

std::pair<std::uint32_t, bool> WordIndex::insert(std::string_view word, std::uint64_t hash) {
  // Grow at half full: linear probing stays short, and a miss ends at an empty slot soon.
  if (2 * (words_.size() + 1) > slots_.size()) grow();
  const std::uint64_t tag = tagOf(hash);
  std::size_t i = home(hash);
  for (;; i = next(i)) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) break;
    const auto id = static_cast<std::uint32_t>(slot) - 1;
    if (tagOf(slot) == tag && words_[id] == word) return {id, false};
  }
  if (words_.size() >= kAbsent - 1) throw std::length_error("too many distinct words");
  const auto id = static_cast<std::uint32_t>(words_.size());
  words_.push_back(word);
  slots_[i] = tag | (std::uint64_t{id} + 1);
  return {id, true};
}

void WordIndex::grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? kInitialSlots : 2 * old.size(), 0);
  shift_ = 64 - std::countr_zero(slots_.size());
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = home(slot);  // the tag is the hash's high half, which picks the slot
    while (slots_[i] != 0) i = next(i);
    slots_[i] = slot;
  }
}
