// A word's key is the same however far past its end the word may be read, and its
// multiply gives the same bits with a 128-bit type and without one.

#include "model/word_key.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

TEST(WordKey, IsTheSameWhateverTheReach) {
  const HashKey hashKey = HashKey::fromSeed(3);
  // Bytes after the word that differ from run to run of the loop, so that a key that
  // took any of them in would differ too.
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string word = std::string(size, 'w');
    const WordKey plain = wordKeyOf(hashKey, word);
    EXPECT_EQ(size <= WordKey::kLongestWhole, plain.holdsWholeWord()) << size;
    for (const char after : {' ', 'x', '\xff'}) {
      const std::string text = word + std::string(20, after);
      const WordKey reached =
          wordKeyOf(hashKey, TextWord{std::string_view(text).substr(0, size), text.size()});
      EXPECT_EQ(plain.tag, reached.tag) << size;
      EXPECT_EQ(plain.head[0], reached.head[0]) << size;
      EXPECT_EQ(plain.head[1], reached.head[1]) << size;
    }
  }
}

TEST(WordKey, ProductWithoutA128BitTypeHasItsBits) {
  using word_key_detail::foldedProduct;
  using word_key_detail::portableProduct;
  struct Case {
    std::uint64_t a, b, low, high;
  };
  const Case cases[] = {
      {0, 0x123456789abcdef0, 0, 0},
      {0xffffffff, 0xffffffff, 0xfffffffe00000001, 0},  // a low half's product alone
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0, 1},
      {0xffffffffffffffff, 2, 0xfffffffffffffffe, 1},
      // The sum of the middle products carries out of bit 63 into the high half.
      {0xffffffffffffffff, 0xffffffffffffffff, 1, 0xfffffffffffffffe},
      {0x00000001ffffffff, 0xffffffff00000001, 0x00000002ffffffff, 0x00000001fffffffd},
      {0x8000000080000000, 0x8000000080000000, 0x4000000000000000, 0x4000000080000000},
      {0x9e3779b97f4a7c15, 0xbf58476d1ce4e5b9, 0xd67411c46c86742d, 0x7641f3080ff92329},
  };
  for (const Case& c : cases) {
    for (const auto& [a, b] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
      const auto product = portableProduct(a, b);
      EXPECT_EQ(c.low, product.low) << std::hex << a << " * " << b;
      EXPECT_EQ(c.high, product.high) << std::hex << a << " * " << b;
      // The product the build uses, with a 128-bit type or without.
      EXPECT_EQ(c.low ^ c.high, foldedProduct(a, b)) << std::hex << a << " * " << b;
    }
  }
}

}  // namespace
