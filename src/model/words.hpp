#pragma once

// Splitting a corpus into words: at every single space and nowhere else, so that two
// spaces in a row make an empty word, and a text of n spaces has n + 1 words.
//
// The spaces are found many bytes at a time: words are short, and a search that stopped
// for every few bytes would cost more than the counting that follows. Where the processor
// compares 16 bytes in one instruction (SSE2, which every x86-64 has), it finds them so;
// elsewhere by arithmetic on 8 bytes at a time, which finds the same spaces. (What the
// wide search buys on x86-64: the ledger in CONTRIBUTING.md.)

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/bytes.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// A word as the splitter hands it out: its bytes, and its reach, how many bytes from its
// start may be read, at least its size, up to the end of the text it lies in. Code that
// reads words in whole 8-byte pieces uses the reach to do so without a branch on the word's
// length (word_key.hpp, where the figure of what that buys is).
struct TextWord {
  std::string_view bytes;
  std::size_t reach;
};

// For tests and benchmarks, the splitting of a text held whole, which training does a piece
// at a time (forEachEndedWord): the words of `text`, empty ones included; at least one.
std::vector<std::string_view> textToWords(std::string_view text);

// The same, each word given to visit(TextWord), in order.
template <class Visit>
void forEachWord(std::string_view text, Visit visit);

// Calls visit(TextWord) for each word of `text` that a space at or past `from` ends, in
// order, and returns where the word after the last space starts, which is left open: for a
// text read piece by piece, whose last word may go on in the next piece.
// REQUIRES: no space among the first `from` bytes of `text`.
template <class Visit>
std::size_t forEachEndedWord(std::string_view text, std::size_t from, Visit visit);

// Calls visit(i) for each space text[i] at or past `from`, in order.
template <class Visit>
void forEachSpace(std::string_view text, std::size_t from, Visit visit);

namespace words_detail {

// The top bit of each byte of `chunk` that is a space, and no other bit. Exact: a space
// becomes a zero byte, and adding 0x7f to the low bits of a byte carries into its top bit
// unless they are all zero, without a borrow or carry crossing into the next byte.
inline std::uint64_t spacesIn(std::uint64_t chunk) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t x = chunk ^ 0x2020202020202020ULL;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// One bit for each byte of `chunk`, bit i set when byte i is a space. The multiply moves
// the top bit of byte i to bit 56 + i; no two of its partial products meet or carry.
inline std::uint64_t spaceBitsIn(std::uint64_t chunk) {
  return ((spacesIn(chunk) >> 7) * 0x0102040810204080ULL) >> 56;
}

// Bit k set when byte k of the 64 at `p` is a space, found 8 bytes at a time.
inline std::uint64_t portableSpaceMask(const char* p) {
  std::uint64_t spaces = 0;
  for (std::size_t k = 0; k < 64; k += 8) spaces |= spaceBitsIn(bytes::load64(p + k)) << k;
  return spaces;
}

// The same, 16 bytes at a time where the processor compares as many at once.
inline std::uint64_t fastSpaceMask(const char* p) {
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(' ');
  std::uint64_t spaces = 0;
  for (int k = 0; k < 64; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
    spaces |= std::uint64_t{bits} << k;
  }
  return spaces;
#else
  return portableSpaceMask(p);
#endif
}

// Bit k set when byte `at` + k of `text` is a space, for the 64 bytes from `at` or the
// fewer that are left.
inline std::uint64_t spaceMask(std::string_view text, std::size_t at) {
  if (text.size() - at >= 64) return fastSpaceMask(text.data() + at);
  std::uint64_t spaces = 0;
  for (std::size_t k = 0; at + k < text.size(); ++k) {
    spaces |= std::uint64_t{text[at + k] == ' '} << k;
  }
  return spaces;
}

}  // namespace words_detail

template <class Visit>
void forEachSpace(std::string_view text, std::size_t from, Visit visit) {
  for (std::size_t at = from; at < text.size(); at += 64) {
    // The spaces of each 64 bytes as one mask, whose bits are taken in turn.
    for (std::uint64_t spaces = words_detail::spaceMask(text, at); spaces != 0;
         spaces &= spaces - 1) {
      visit(at + static_cast<std::size_t>(std::countr_zero(spaces)));
    }
  }
}

namespace words_detail {

// The word of `text` from `start` up to `end`, with its reach to the end of the text.
inline TextWord wordFrom(std::string_view text, std::size_t start, std::size_t end) {
  return TextWord{std::string_view(text.data() + start, end - start), text.size() - start};
}

}  // namespace words_detail

template <class Visit>
std::size_t forEachEndedWord(std::string_view text, std::size_t from, Visit visit) {
  std::size_t wordStart = 0;
  forEachSpace(text, from, [&](std::size_t space) {
    visit(words_detail::wordFrom(text, wordStart, space));
    wordStart = space + 1;
  });
  return wordStart;
}

template <class Visit>
void forEachWord(std::string_view text, Visit visit) {
  const std::size_t open = forEachEndedWord(text, 0, visit);
  visit(words_detail::wordFrom(text, open, text.size()));
}
