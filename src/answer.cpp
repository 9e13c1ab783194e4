#include "answer.hpp"

#include <array>
#include <charconv>

namespace {

// The UTF-8 encodings of the white space code points. A code point's encoding can only
// be read as that code point, so matching these at an end is decoding it.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",  // U+0009..U+000D, U+0020
    "\u0085", "\u00A0", "\u1680",                           //
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",       // U+2000..U+200A
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

std::size_t whiteSpaceAtStart(std::string_view text) {
  for (const std::string_view space : kWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t whiteSpaceAtEnd(std::string_view text) {
  for (const std::string_view space : kWhiteSpace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trimAnswer(std::string_view line) {
  while (const std::size_t n = whiteSpaceAtStart(line)) line.remove_prefix(n);
  while (const std::size_t n = whiteSpaceAtEnd(line)) line.remove_suffix(n);
  return line;
}

std::optional<std::int64_t> parseCount(std::string_view answer) {
  std::string_view digits = answer;
  // from_chars takes a '-' but not a '+'; after either sign a digit must follow.
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  if (answer.starts_with('+')) answer.remove_prefix(1);

  std::int64_t value = 0;
  const char* end = answer.data() + answer.size();
  const auto [stop, error] = std::from_chars(answer.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}
