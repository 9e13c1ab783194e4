#include "model/entry_index.hpp"

#include <bit>

#include "model/word_key.hpp"

// The word's hash, under this index's key; its high bits pick the slot.
std::uint32_t EntryIndex::tagOf(std::string_view word) const {
  return wordKeyOf(hashKey_, word).tag;
}

EntryIndex::EntryIndex(const StateTable& states, const HashKey& hashKey)
    : hashKey_(hashKey), states_(states) {
  // At most three quarters full, so that probes stay short; at least 2 slots, so that a
  // probe always meets an empty one.
  std::size_t slots = 2;
  while (slots / 4 * 3 < states.size()) slots *= 2;
  slots_.assign(slots, Slot{});
  shift_ = 32 - std::countr_zero(slots);
  mask_ = slots - 1;
  for (std::size_t entry = 0; entry < states.size(); ++entry) {
    const std::uint32_t tag = tagOf(states[entry].Word);
    std::size_t i = home(tag);
    while (slots_[i].entryPlusOne != 0) i = next(i);
    slots_[i] = Slot{tag, static_cast<std::uint32_t>(entry + 1)};
  }
}

std::uint32_t EntryIndex::find(std::string_view word) const {
  const std::uint32_t tag = tagOf(word);
  for (std::size_t i = home(tag);; i = next(i)) {
    const Slot& slot = slots_[i];
    if (slot.entryPlusOne == 0) return kAbsent;
    if (slot.tag == tag && states_[slot.entryPlusOne - 1].Word == word)
      return slot.entryPlusOne - 1;
  }
}

ProbeStats EntryIndex::probeStats() const {
  ProbeStats stats;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].entryPlusOne != 0) stats.add(home(slots_[i].tag), i, mask_);
  }
  return stats;
}
