#pragma once

// HashKey: the secret that the word index's hash is keyed with.
//
// Corpora come from elsewhere, so their words may have been chosen to fall into one
// probe chain of a fixed hash, which would make training quadratic. Each run picks a new
// key, so no text can be shaped in advance to collide: the layout of the index differs
// from run to run, while the table and every output byte stay the same.
//
// An index copies the process key when it is made, unless it is given one. A test may
// assign to the process key; that affects only the indexes made after it.
//
// Each keyed hash ends in finalMix. The keyed step is a multiply, and the high bits of a
// product, which pick the slots, are multiply-shift hashing of the other factor. That
// spreads any two words apart under nearly every key, but not a run of them: words that
// differ only in a counter make factors in an arithmetic progression, and under a few keys
// in a hundred its multiples fall into a few bunches, which linear probing turns into
// chains ten and more times the usual length. Counters are common in real text.

#include <cstdint>

struct HashKey {
  std::uint64_t lanes[3];  // 64-bit numbers that the word hashes mix in (word_key.hpp)

  // A key made from `seed` alone, the same on every run.
  static HashKey fromSeed(std::uint64_t seed);
  // The key of this process, chosen from std::random_device when first asked for.
  static HashKey& process();
};

// The last step of each keyed hash: the high half of `h` is folded into its low half, a
// step that is not linear and so breaks a progression up, and the product of that with a
// fixed odd number brings every bit of `h` to the high bits, which are the ones to use.
// The key is taken in before, so the step needs no secret of its own; and it is
// one-to-one, so hashes that differ still differ after it.
inline std::uint64_t finalMix(std::uint64_t h) {
  h ^= h >> 32;
  return h * 0x94d049bb133111ebULL;
}
