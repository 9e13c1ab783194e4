#include "model/word_index.hpp"

#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>
#include <utility>

#include "model/memory_advice.hpp"

namespace {

constexpr std::size_t kInitialSlots = 1024;
// Ids fit in 31 bits, and the slots, found by 32 bits of hash, stay within 2^32.
constexpr std::size_t kMaxWords = std::size_t{1} << 31;

}  // namespace

ProbeStats WordIndex::probeStats() const {
  ProbeStats stats;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].idPlusOne != 0) stats.add(home(slots_[i].tag), i, mask_);
  }
  return stats;
}

void WordIndex::grow() {
  if (words_.size() >= kMaxWords) throw std::length_error("too many distinct words");
  const std::size_t slots = slots_.empty() ? kInitialSlots : 2 * slots_.size();
  // More slots than memory can address (on a 32-bit machine, from 2^27 on) is memory run
  // out, not the vector's length error.
  if (slots > slots_.max_size()) throw std::bad_alloc();
  resize(slots);
}

void WordIndex::resize(std::size_t slots) {
  std::vector<Slot> old = std::exchange(slots_, {});
  reserveOnHugePages(slots_, slots);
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
