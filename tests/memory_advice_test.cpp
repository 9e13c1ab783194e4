// Pages given back while a large array is read once: only pages wholly read are given
// back, and the rest of the array keeps its values.

#include "model/memory_advice.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(MemoryAdvice, ReleasesOnlyWholeHugePagesWithinTheRange) {
  std::vector<char> memory(12 * kMiB, 'x');
  const auto start = reinterpret_cast<std::uintptr_t>(memory.data());
  const char* base = memory.data() + ((2 * kMiB - start % (2 * kMiB)) % (2 * kMiB));
  struct Case {
    std::size_t from, to, reached;
  };
  // Offsets from a 2 MiB boundary, each case past the one before.
  for (const Case c :
       {Case{0, 2 * kMiB - 1, 0}, Case{1, 4 * kMiB + 5, 4 * kMiB},
        Case{4 * kMiB, 6 * kMiB, 6 * kMiB}, Case{6 * kMiB + 9, 8 * kMiB, 6 * kMiB + 9}}) {
    EXPECT_EQ(c.reached, releasePages(base, c.from, c.to)) << c.from << ".." << c.to;
  }
  // What lies before the first boundary and past the last range is untouched.
  EXPECT_EQ('x', memory.front());
  EXPECT_EQ('x', base[2 * kMiB - 1]);
  EXPECT_EQ('x', base[8 * kMiB]);
  EXPECT_EQ('x', memory.back());
}

TEST(MemoryAdvice, ReadOnceKeepsEveryItemNotYetRead) {
  std::vector<std::uint32_t> items(40 * kMiB / sizeof(std::uint32_t));
  std::iota(items.begin(), items.end(), 1);
  ReadOnce<std::uint32_t> reading(items);
  std::size_t released = 0;  // items read as zero, which only a released page gives
  std::size_t end = 0;
  while (end < items.size()) {
    end = std::min(items.size(), end + 1'000'003);
    reading.readUpTo(end);
    for (std::size_t i = end; i < items.size(); ++i) ASSERT_EQ(i + 1, items[i]) << end;
  }
  for (const std::uint32_t item : items) released += item == 0 ? 1 : 0;
#ifdef __linux__
  EXPECT_GT(released, items.size() / 2);
#endif
}

}  // namespace
