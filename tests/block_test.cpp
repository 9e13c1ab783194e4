// Block: an array whose length changes without a copy, and whose memory is taken over for
// values of another type; asked for more bytes than a std::size_t counts, it throws
// std::bad_alloc rather than wrap to a block shorter than its size.

#include "model/block.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

namespace {

// Past kHugePage, so that the block is a mapping of its own with huge-page advice.
constexpr std::size_t kLarge = (std::size_t{4} << 20) / sizeof(std::uint32_t) + 3;

TEST(Block, ResizeKeepsTheValuesItKeeps) {
  Block<std::uint32_t> block(1000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint32_t>(i * 7);
  // From the C library's memory to a mapping with huge-page advice and back, and through
  // a mapping too small for the advice.
  constexpr std::size_t kMapped = (std::size_t{512} << 10) / sizeof(std::uint32_t);
  for (const std::size_t size : {kLarge, std::size_t{600}, kMapped, 3 * kLarge, kMapped}) {
    block.resize(size);
    ASSERT_EQ(size, block.size());
    for (std::size_t i = 0; i < 600; ++i) ASSERT_EQ(i * 7, block[i]) << i << " of " << size;
  }
}

TEST(Block, HandingItsMemoryOnLeavesItEmpty) {
  // Whether realloc() shrinks it in place is the allocator's affair (under AddressSanitizer
  // it never does), so only the handing on is tested.
  Block<char> text(kLarge);
  Block<std::uint64_t> reused = std::move(text).reusedAs<std::uint64_t>(kLarge / 8);
  EXPECT_EQ(kLarge / 8, reused.size());
  EXPECT_EQ(0u, text.size());
  EXPECT_EQ(nullptr, text.data());
  reused[reused.size() - 1] = 1;  // all of it is writable
  text.resize(kLarge);            // the emptied block owns nothing, and can be made anew
  text[kLarge - 1] = 1;
  // So for a block moved from.
  Block<char> taken = std::move(text);
  EXPECT_EQ(0u, text.size());
  Block<char>& same = taken;
  taken = std::move(same);  // and moved onto itself, a block keeps what it has
  EXPECT_EQ(kLarge, taken.size());
  text.resize(kLarge);
  text[kLarge - 1] = 2;
  EXPECT_EQ(1, taken[kLarge - 1]);
}

// Each wider value made from the narrower one at its index, in the same memory: made from
// the front, a value would overwrite narrower ones not yet read.
TEST(Block, WidenedToMakesEachValueFromTheOneAtItsIndex) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{17}, kLarge}) {
    Block<std::uint32_t> counts(size + 5);
    for (std::size_t i = 0; i < counts.size(); ++i)
      counts[i] = static_cast<std::uint32_t>(3 * i + 1);
    const Block<double> widened = std::move(counts).widenedTo<double>(
        size, [](std::size_t i, std::uint32_t count) { return double(count) + 0.5 * double(i); });
    ASSERT_EQ(size, widened.size());
    for (std::size_t i = 0; i < size; ++i)
      ASSERT_EQ(3.0 * double(i) + 1 + 0.5 * double(i), widened[i]) << i << " of " << size;
    EXPECT_EQ(nullptr, counts.data());
  }
}

TEST(Block, TooManyBytesToCountAreOutOfMemory) {
  // As many four-byte values as 2^64 + 4 bytes on a 64-bit machine, which would wrap to a
  // block of 4 bytes; the same share of the range on any machine.
  constexpr std::size_t kTooMany = SIZE_MAX / 4 + 2;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"made", [] { Block<std::uint32_t> block(kTooMany); }},
      {"resized", [] { Block<std::uint32_t>(1).resize(kTooMany); }},
      {"reused", [] { static_cast<void>(Block<char>(1).reusedAs<std::uint32_t>(kTooMany)); }},
      {"made room for", [] { Block<char>(2).makeRoom(1, SIZE_MAX); }},
  };
  for (const auto& [name, make] : cases) EXPECT_THROW(make(), std::bad_alloc) << name;
}

}  // namespace
