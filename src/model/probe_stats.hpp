#pragma once

// ProbeStats: how far the keys of an open-addressing table lie past their home slots, so
// that tests can check that no set of words or ids piles up in one probe chain. It is a
// diagnostic only: nothing in the program reads it.

#include <algorithm>
#include <cstddef>

struct ProbeStats {
  std::size_t keys = 0;     // keys in the table
  std::size_t total = 0;    // the slots between each key's home and its own slot, summed
  std::size_t longest = 0;  // the most such slots for any key

  // Counts a key found at `slot`, whose home is `home`, in a table of mask + 1 slots.
  void add(std::size_t home, std::size_t slot, std::size_t mask) {
    const std::size_t distance = (slot - home) & mask;
    ++keys;
    total += distance;
    longest = std::max(longest, distance);
  }
};
