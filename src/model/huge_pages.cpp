/*
 * Trims a large region to whole 2 MiB pages for madvise; without MADV_HUGEPAGE it does nothing.
 */
#include "model/huge_pages.hpp"

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

void adviseHugePages(const void* begin, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes < kHugePageRegion) return;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  // Rounding inward leaves neighbouring memory out: a region from 3 to 37 MiB is advised from 4 to
  // 36.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}
