// A block asked for more bytes than a std::size_t counts throws std::bad_alloc, whichever
// way it is asked, rather than wrap to a block shorter than its size.

#include "model/block.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <utility>

namespace {

TEST(Block, TooManyBytesToCountAreOutOfMemory) {
  // As many four-byte values as 2^64 + 4 bytes on a 64-bit machine, which would wrap to a
  // block of 4 bytes; the same share of the range on any machine.
  constexpr std::size_t kTooMany = SIZE_MAX / 4 + 2;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"made", [] { Block<std::uint32_t> block(kTooMany); }},
      {"resized", [] { Block<std::uint32_t>(1).resize(kTooMany); }},
      {"reused", [] { static_cast<void>(Block<char>(1).reusedAs<std::uint32_t>(kTooMany)); }},
  };
  for (const auto& [name, make] : cases) EXPECT_THROW(make(), std::bad_alloc) << name;
}

}  // namespace
