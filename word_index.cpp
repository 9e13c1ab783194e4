#include "word_index.hpp"

#include <algorithm>
#include <stdexcept>

namespace {

using namespace word_index_detail;

constexpr std::size_t kInitialSlots = 1024;
// Ids fit in 31 bits, and the slots, found by 32 bits of hash, stay within 2^32.
constexpr std::size_t kMaxWords = std::size_t{1} << 31;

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

WordIndex::Key WordIndex::keyOfLong(std::string_view word) {
  const char* p = word.data();
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ word.size();
  std::size_t n = word.size();
  for (; n >= 8; p += 8, n -= 8) h = mix(h ^ load64(p));
  h ^= n > 0 ? loadShort(p, n) ^ 0x5bd1e995ULL : 0;
  const auto tag = static_cast<std::uint32_t>(mix(h) >> 32) & ~std::uint32_t{1};
  return Key{{load64(word.data()), load64(word.data() + 8)}, tag};
}

void WordIndex::grow() {
  if (words_.size() >= kMaxWords) throw std::length_error("too many distinct words");
  resize(slots_.empty() ? kInitialSlots : 2 * slots_.size());
}

void WordIndex::resize(std::size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  shift_ = 32 - std::countr_zero(slots_.size());
  mask_ = slots_.size() - 1;
  // Three quarters full at most: the table stays small enough for the cache to hold much
  // of it, and probe sequences stay short.
  growAt_ = std::min(slots_.size() / 4 * 3, kMaxWords);
  for (const Slot& slot : old) {
    if (slot.idPlusOne == 0) continue;
    std::size_t i = home(slot.tag);
    while (slots_[i].idPlusOne != 0) i = next(i);
    slots_[i] = slot;
  }
}
