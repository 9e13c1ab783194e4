#include "model/word_key.hpp"

namespace word_key_detail {

WordKey longKey(const HashKey& hashKey, std::string_view word) {
  using bytes::load64;
  // 16 bytes at a time, each piece keyed and multiplied with the hash so far; the last
  // piece is the word's last 16 bytes, which may overlap the piece before. The length goes
  // in through a multiply of its own: xored into a factor, it could be cancelled by the
  // bytes of a word of another length, and the two would collide under every key.
  const char* p = word.data();
  const char* const last = p + word.size() - 16;
  std::uint64_t h = foldedProduct(hashKey.lanes[2] ^ word.size(), hashKey.lanes[1]);
  for (; p < last; p += 16) h = foldedProduct(load64(p) ^ hashKey.lanes[0], load64(p + 8) ^ h);
  h = foldedProduct(load64(last) ^ hashKey.lanes[0], load64(last + 8) ^ h);
  h = finalMix(h);
  const auto tag = static_cast<std::uint32_t>(h >> 32) & ~std::uint32_t{1};
  return WordKey{{load64(word.data()), load64(word.data() + 8)}, tag};
}

}  // namespace word_key_detail
