#include "model/memory_advice.hpp"

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = std::uintptr_t{4} << 10;

std::uintptr_t roundUp(std::uintptr_t address, std::uintptr_t page) {
  return (address + page - 1) & ~(page - 1);
}
std::uintptr_t roundDown(std::uintptr_t address, std::uintptr_t page) {
  return address & ~(page - 1);
}

void advise(std::uintptr_t first, std::uintptr_t last) {
#ifdef MADV_HUGEPAGE
  if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

void adviseHugePages(const void* begin, std::size_t bytes) {
  if (bytes < kLargeRegion) return;
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  advise(roundUp(start, kHugePage), roundDown(start + bytes, kHugePage));
}

void adviseHugePagesToResize(const void* begin, std::size_t bytes) {
  if (bytes < kLargeRegion) return;
  // A large block is a mapping of its own, from the start of the page that holds it, so
  // the small pages that the block touches are all of it.
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  advise(roundDown(start, kPage), roundUp(start + bytes, kPage));
}
