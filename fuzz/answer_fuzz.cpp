// Fuzzes answer trimming and count parsing against plain reference versions.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "answer.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool isWhiteSpace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point at the start of `s`: its value and length, or length 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::pair<std::uint32_t, std::size_t> decodeFirst(std::string_view s) {
  if (s.empty()) return {0, 0};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t c = 0;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, c = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, c = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, c = lead & 0x07;
  else
    return {0, 0};
  if (s.size() < length) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    c = c << 6 | (byte(i) & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0, 0};
  return {c, length};
}

// Decodes the code point that ends `s`, the same way.
std::pair<std::uint32_t, std::size_t> decodeLast(std::string_view s) {
  for (std::size_t length = 1; length <= 4 && length <= s.size(); ++length) {
    const auto [c, used] = decodeFirst(s.substr(s.size() - length));
    if (used == length) return {c, length};
  }
  return {0, 0};
}

// True when `s` is valid UTF-8 made only of white space.
bool allWhiteSpace(std::string_view s) {
  while (!s.empty()) {
    const auto [c, length] = decodeFirst(s);
    if (length == 0 || !isWhiteSpace(c)) return false;
    s.remove_prefix(length);
  }
  return true;
}

std::optional<std::int64_t> referenceParse(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  __int128 value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > (__int128{1} << 63)) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT64_MAX || value < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  const std::string_view trimmed = trimAnswer(line);
  require(trimmed.size() <= line.size());
  require(trimmed.data() >= line.data() &&
          trimmed.data() + trimmed.size() <= line.data() + line.size());
  require(trimAnswer(trimmed) == trimmed);
  // What was cut is whole white-space code points, and no more could be cut.
  const auto front = static_cast<std::size_t>(trimmed.data() - line.data());
  require(allWhiteSpace(line.substr(0, front)));
  require(allWhiteSpace(line.substr(front + trimmed.size())));
  if (!trimmed.empty()) {
    const auto [first, firstLength] = decodeFirst(trimmed);
    require(firstLength == 0 || !isWhiteSpace(first));
    const auto [last, lastLength] = decodeLast(trimmed);
    require(lastLength == 0 || !isWhiteSpace(last));
  }

  require(parseCount(line) == referenceParse(line));
  return 0;
}
