#include "model/memory_advice.hpp"

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

std::uintptr_t roundUp(std::uintptr_t address) {
  return (address + kHugePage - 1) & ~(kHugePage - 1);
}
std::uintptr_t roundDown(std::uintptr_t address) { return address & ~(kHugePage - 1); }

}  // namespace

void adviseHugePages(const void* begin, std::size_t bytes) {
  if (bytes < kLargeRegion) return;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = roundUp(start);
  const std::uintptr_t last = roundDown(start + bytes);
#ifdef MADV_HUGEPAGE
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}
