// The two answers: trimming Unicode white space at the ends, and reading a count.

#include "answer.hpp"

#include <gtest/gtest.h>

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
