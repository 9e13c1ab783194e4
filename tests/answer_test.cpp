// The two answers: trimming Unicode white space at the ends, and reading a count.

#include "answer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>

namespace {

using namespace std::string_literals;

TEST(TrimAnswer, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"  12  ", "12"},
      {"word\n", "word"},
      {"word\r\n", "word"},
      {"\t\v\f\r\n word", "word"},
      {"the cat", "the cat"},              // inner space stays
      {"\u3000\u00a0a\u2028\u205f", "a"},  // wide, no-break, separators
      {"\u0085\u1680\u2000\u200a\u2029\u202f b \u2005", "b"},
      {"\xa0"
       "a\xa0",
       "\xa0"
       "a\xa0"},                           // a lone 0xA0 is not U+00A0
      {"\xe2\x80\x80", ""},                // U+2000 alone
      {"\xff \u3000", "\xff"},             // invalid byte stops nothing at the far end
      {" \xc2 ", "\xc2"},                  // truncated sequence stays
      {"\ufeffa\u200b", "\ufeffa\u200b"},  // BOM and zero-width space are not white space
      {"\u180e"
       "a",
       "\u180e"
       "a"},  // no longer White_Space
      {" a\0b "s, "a\0b"s},
      {"", ""},
      {" \n\t ", ""},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(expected, trimAnswer(line)) << "'" << line << "'";
  }
}

// The UTF-8 encoding of `c`.
std::string utf8(char32_t c) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (c < 0x80) return std::string(1, byte(c));
  if (c < 0x800) return {byte(0xc0 | c >> 6), byte(0x80 | (c & 0x3f))};
  return {byte(0xe0 | c >> 12), byte(0x80 | (c >> 6 & 0x3f)), byte(0x80 | (c & 0x3f))};
}

TEST(TrimAnswer, TrimsEveryWhiteSpaceCodePointAndNoneOfTheirNeighbours) {
  // Each of the 25 code points, and the code points either side of each run of them,
  // none of which is white space, alone at both ends of a word.
  const char32_t whiteSpace[] = {0x09,   0x0a,   0x0b,   0x0c,   0x0d,   0x20,   0x85,
                                 0xa0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028,
                                 0x2029, 0x202f, 0x205f, 0x3000};
  const char32_t neighbours[] = {0x08,   0x0e,   0x1f,   0x21,   0x84,   0x86,   0x9f,
                                 0xa1,   0x167f, 0x1681, 0x1fff, 0x200b, 0x2027, 0x202a,
                                 0x202e, 0x2030, 0x205e, 0x2060, 0x2fff, 0x3001};
  for (const char32_t c : whiteSpace) {
    EXPECT_EQ("a", trimAnswer(utf8(c) + "a" + utf8(c)))
        << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : neighbours) {
    const std::string line = utf8(c) + "a" + utf8(c);
    EXPECT_EQ(line, trimAnswer(line)) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(ParseCount, AcceptsOnlySignedDecimalThatFits) {
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {"12", 12},
      {"+5", 5},
      {"007", 7},
      {"-3", -3},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0000000000000000000000000000009223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999 words", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"12 words", std::nullopt},
      {"1.5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"0x10", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {"1,000", std::nullopt},
      {" 1", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit is not an ASCII digit
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(expected, parseCount(answer)) << "'" << answer << "'";
  }
}

}  // namespace
