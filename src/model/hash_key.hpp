#pragma once

// HashKey: the secret that the hashes of the indexes are keyed with.
//
// Corpora come from elsewhere, so their words may have been chosen to fall into one
// probe chain of a fixed hash, which would make training and generation quadratic. Each
// run picks a new key, so no text can be shaped in advance to collide: the layout of the
// indexes differs from run to run, while the table and every output byte stay the same.
//
// Every index copies the process key when it is made, unless it is given one. A test
// may assign to the process key; that affects only the indexes made after it.

#include <cstdint>

struct HashKey {
  std::uint64_t word[3];              // the word hashes' (word_key.hpp)
  std::uint64_t successorMultiplier;  // odd; the successor tables' (SuccessorCounts)

  // A key made from `seed` alone, the same on every run.
  static HashKey fromSeed(std::uint64_t seed);
  // The key of this process, chosen from std::random_device when first asked for.
  static HashKey& process();
};
