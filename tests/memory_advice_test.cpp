// Pages given back while a large array is read once: only pages wholly read are given
// back, and the rest of the array keeps its values.

#include "model/memory_advice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(MemoryAdvice, ReleasesOnlyWholeHugePagesWithinTheRange) {
  std::vector<char> memory(12 * kMiB, 'x');
  const auto start = reinterpret_cast<std::uintptr_t>(memory.data());
  char* base = memory.data() + ((2 * kMiB - start % (2 * kMiB)) % (2 * kMiB));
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
  // Steps of an odd number of items, so that the ends read fall anywhere in a page. A page
  // given back too soon would start at most a huge page past the end.
  const std::size_t window = 2 * kMiB / sizeof(std::uint32_t);
  for (std::size_t end = 0; end < items.size();) {
    end = std::min(items.size(), end + 1'000'003);
    reading.readUpTo(end);
    for (std::size_t i = end; i < std::min(items.size(), end + window); ++i)
      ASSERT_EQ(i + 1, items[i]) << "read up to " << end;
  }
#ifdef __linux__
  // Pages given back read as zeros here, which no item held.
  const auto released = std::count(items.begin(), items.end(), 0u);
  EXPECT_GT(static_cast<std::size_t>(released), items.size() / 2);
#endif
}

}  // namespace
