#pragma once

// Loads of bytes as numbers, the first byte lowest on every machine, so that what is
// computed from them (a word's key, the spaces among them) does not depend on how the
// machine orders the bytes of a number.

#include <bit>
#include <cstdint>
#include <cstring>

namespace bytes {

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

}  // namespace bytes
