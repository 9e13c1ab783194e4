#include "markov.hpp"

#include <bit>
#include <cstddef>

#include "bytes.hpp"
#include "progress_line.hpp"
#include "table_builder.hpp"

namespace {

// The top bit of each byte of `chunk` that is a space, and no other bit. Exact: a space
// becomes a zero byte, and adding 0x7f to the low bits of a byte carries into its top bit
// unless they are all zero, without a borrow or carry crossing into the next byte.
std::uint64_t spacesIn(std::uint64_t chunk) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t x = chunk ^ 0x2020202020202020ULL;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// One bit for each byte of `chunk`, bit i set when byte i is a space. The multiply moves
// the top bit of byte i to bit 56 + i; no two of its partial products meet or carry.
std::uint64_t spaceBitsIn(std::uint64_t chunk) {
  return ((spacesIn(chunk) >> 7) * 0x0102040810204080ULL) >> 56;
}

// Calls visit(word) for each word of `text` split at single spaces, empty words included.
// The spaces of each 64 bytes (of the shorter rest, byte by byte) are found as one mask
// whose bits are taken in turn: words are short, and a call to memchr for each, or a loop
// exit for every few bytes, would cost more than the search.
template <class Visit>
void forEachWord(std::string_view text, Visit visit) {
  const char* const data = text.data();
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i < text.size(); i += 64) {
    std::uint64_t spaces = 0;
    if (text.size() - i >= 64) {
      for (std::size_t k = 0; k < 64; k += 8)
        spaces |= spaceBitsIn(bytes::load64(data + i + k)) << k;
    } else {
      for (std::size_t k = 0; i + k < text.size(); ++k)
        spaces |= std::uint64_t{data[i + k] == ' '} << k;
    }
    for (; spaces != 0; spaces &= spaces - 1) {
      const std::size_t space = i + static_cast<std::size_t>(std::countr_zero(spaces));
      visit(std::string_view(data + wordStart, space - wordStart));
      wordStart = space + 1;
    }
  }
  visit(std::string_view(data + wordStart, text.size() - wordStart));
}

// The number of spaces in `text`.
std::int64_t countSpaces(std::string_view text) {
  std::int64_t spaces = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // One bit in each byte at most, so the multiply gathers their sum into the top byte
    // (std::popcount would be a library call on a baseline x86-64 build).
    spaces += static_cast<std::int64_t>(
        ((spacesIn(bytes::load64(text.data() + i)) >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i) spaces += text[i] == ' ';
  return spaces;
}

}  // namespace

std::vector<std::string_view> textToWords(std::string_view text) {
  std::vector<std::string_view> words;
  forEachWord(text, [&words](std::string_view word) { words.push_back(word); });
  return words;
}

void printLoading(std::int64_t n, std::int64_t total, Output& out) {
  assert(0 <= n && n < total);
  ProgressLine line(total);
  line.write(n, n + 1, out);
  line.finish(out);
}

StateTable calcMarkovStates(const std::vector<std::string_view>& words, Output& out) {
  assert(!words.empty());
  TableBuilder builder(static_cast<std::int64_t>(words.size()), out);
  for (const std::string_view word : words) builder.add(word);
  return builder.finish();
}

StateTable Markov::train(std::string_view text, Output& out) const {
  const std::int64_t total = countSpaces(text) + 1;
  TableBuilder builder(total, out, text.data() + text.size());
  forEachWord(text, [&builder](std::string_view word) { builder.add(word); });
  return builder.finish();
}
