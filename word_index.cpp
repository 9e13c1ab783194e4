#include "word_index.hpp"

#include <algorithm>
#include <stdexcept>

namespace {

using namespace word_index_detail;

constexpr std::size_t kInitialSlots = 1024;
// Ids fit in 31 bits, and the slots, found by 32 bits of hash, stay within 2^32.
constexpr std::size_t kMaxWords = std::size_t{1} << 31;

}  // namespace

WordIndex::Key WordIndex::keyOfLong(const HashKey& hashKey, std::string_view word) {
  // 16 bytes at a time, each block keyed and multiplied with the hash so far; the last
  // block is the word's last 16 bytes, which may overlap the block before. The length goes
  // in through a multiply of its own: xored into a factor, it could be cancelled by the
  // bytes of a word of another length, and the two would collide under every key.
  const char* p = word.data();
  const char* const last = p + word.size() - 16;
  std::uint64_t h = foldedProduct(hashKey.word[2] ^ word.size(), hashKey.word[1]);
  for (; p < last; p += 16) h = foldedProduct(load64(p) ^ hashKey.word[0], load64(p + 8) ^ h);
  h = foldedProduct(load64(last) ^ hashKey.word[0], load64(last + 8) ^ h);
  const auto tag = static_cast<std::uint32_t>(h >> 32) & ~std::uint32_t{1};
  return Key{{load64(word.data()), load64(word.data() + 8)}, tag};
}

ProbeStats WordIndex::probeStats() const {
  ProbeStats stats;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].idPlusOne != 0) stats.add(home(slots_[i].tag), i, mask_);
  }
  return stats;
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
