#pragma once

// WordKey: a word as the word index hashes and compares it.
//
// A word of up to 15 bytes, nearly every word of a natural text, fits in its key whole,
// with its length, so that an index can match it by the key alone, without reading the
// text it came from; of a longer word the key holds the first 16 bytes, and a match must
// be confirmed on the word itself. The tag is the high half of the word's hash, the part
// the index picks slots with.
//
// The hash is keyed with a HashKey, so that no text can be made in advance whose words
// share one probe chain: a short word's two halves, each mixed with a word of the key,
// are multiplied as 128-bit numbers, and a long word's 16-byte pieces are chained the same
// way. Equal products are then a matter of the key, not of the words alone, and one
// multiply per short word keeps the hash cheap: every word of a corpus needs a key. The
// product goes through finalMix (hash_key.hpp) before the tag is taken from it: for words
// that differ only in a counter, one factor is the same for all and the other runs through
// nearly an arithmetic progression, and the product alone would bunch such words into a
// few stretches of an index under some keys.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/bytes.hpp"
#include "model/hash_key.hpp"
#include "model/words.hpp"

struct WordKey {
  static constexpr std::size_t kLongestWhole = 15;  // longest word the key holds whole

  std::uint64_t head[2];  // the first 16 bytes, or a short word's bytes and its length
  std::uint32_t tag;      // the high half of the hash, its lowest bit set for short words
  // Written with the tag, so that a copy of a key just made reads what was stored whole,
  // not half of an 8-byte word.
  std::uint32_t unused = 0;

  bool holdsWholeWord() const { return (tag & 1) != 0; }
};

// The key of `word` under `hashKey`.
WordKey wordKeyOf(const HashKey& hashKey, std::string_view word);

// The same key, computed faster where the word may be read past its end: a short word is
// then loaded in whole 8-byte pieces, cut to its length, without a branch on it. The call
// made for every word of a corpus, so it is defined here, where a caller can inline it.
// (What the reach buys, against the key made as for a string_view: the ledger in
// CONTRIBUTING.md.)
WordKey wordKeyOf(const HashKey& hashKey, TextWord word);

namespace word_key_detail {

WordKey longKey(const HashKey& hashKey, std::string_view word);

inline std::uint64_t byteAt(const char* p, std::size_t i) {
  return std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
}

// The bytes of a word shorter than 8 bytes, in place, read with loads that may overlap
// but never reach outside the word.
inline std::uint64_t loadShort(const char* p, std::size_t n) {
  if (n >= 4) return bytes::load32(p) | bytes::load32(p + n - 4) << (8 * (n - 4));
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

// The 128-bit product a * b from four 32 x 32-bit products, for compilers without a
// 128-bit type (those of 32-bit machines): the same bits a 128-bit multiply gives.
struct Product128 {
  std::uint64_t low, high;
};
constexpr Product128 portableProduct(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow32 = 0xffffffff;
  const std::uint64_t lowLow = (a & kLow32) * (b & kLow32);
  const std::uint64_t lowHigh = (a & kLow32) * (b >> 32);
  const std::uint64_t highLow = (a >> 32) * (b & kLow32);
  const std::uint64_t highHigh = (a >> 32) * (b >> 32);
  // What falls on bits 32 to 63: three numbers below 2^32, whose sum carries into the high
  // half.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & kLow32) + (highLow & kLow32);
  return {middle << 32 | (lowLow & kLow32),
          highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32)};
}

// The high and the low half of the 128-bit product a * b, xored. Every bit of either
// factor reaches the high bits of both halves.
inline std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ using Product = unsigned __int128;
  const Product product = Product{a} * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
  const Product128 product = portableProduct(a, b);
  return product.low ^ product.high;
#endif
}

inline WordKey shortKey(const HashKey& hashKey, std::uint64_t low, std::uint64_t high,
                        std::size_t size) {
  // The length sits in the top byte, which a short word's bytes never reach.
  high |= std::uint64_t{size} << 56;
  // Each half is keyed before the two meet in the multiply: words whose halves combine to
  // the same value would otherwise collide under every key.
  const std::uint64_t h = finalMix(foldedProduct(low ^ hashKey.lanes[0], high ^ hashKey.lanes[1]));
  const auto tag = static_cast<std::uint32_t>(h >> 32) | 1;
  return WordKey{{low, high}, tag};
}

}  // namespace word_key_detail

inline WordKey wordKeyOf(const HashKey& hashKey, std::string_view word) {
  using namespace word_key_detail;
  const char* p = word.data();
  const std::size_t size = word.size();
  if (size > WordKey::kLongestWhole) [[unlikely]]
    return longKey(hashKey, word);
  return shortKey(hashKey, size >= 8 ? bytes::load64(p) : loadShort(p, size),
                  size > 8 ? loadShort(p + 8, size - 8) : 0, size);
}

inline WordKey wordKeyOf(const HashKey& hashKey, TextWord word) {
  using namespace word_key_detail;
  const std::size_t size = word.bytes.size();
  if (word.reach < 16 || size > WordKey::kLongestWhole) [[unlikely]]
    return wordKeyOf(hashKey, word.bytes);
  const char* p = word.bytes.data();
  return shortKey(hashKey, bytes::load64(p) & kShortWordMasks.first[size],
                  bytes::load64(p + 8) & kShortWordMasks.second[size], size);
}
