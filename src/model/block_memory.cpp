#include "model/block_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace {

#if defined(MAP_ANONYMOUS) && defined(MREMAP_MAYMOVE)

// The least size that is mapped rather than taken from the C library's heap: the size from
// which the C library maps memory itself, as it starts. A block the library had mapped and
// then freed would raise that size, and with it how much freed heap memory the library
// keeps: a run on the fortunes text ×4 then peaked 1.4 MiB higher.
constexpr std::size_t kLeastMapped = std::size_t{128} << 10;

bool isMapped(std::size_t bytes) { return bytes >= kLeastMapped; }

void adviseHugePages(void* mapping, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes >= kHugePage) madvise(mapping, bytes, MADV_HUGEPAGE);
#endif
}

void* mapAt(void* hint, std::size_t bytes, int flags) {
  void* const mapped =
      mmap(hint, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

// A mapping of `bytes`, a large one at a multiple of a huge page where there is room: the
// system places a mapping just below the last one made, so the boundary below where it
// put this one is nearly always free to start it at instead. Null where there is no
// memory.
void* map(std::size_t bytes) {
  void* mapped = mapAt(nullptr, bytes, 0);
#ifdef MAP_FIXED_NOREPLACE
  const auto at = reinterpret_cast<std::uintptr_t>(mapped);
  if (mapped != nullptr && bytes >= kHugePage && at % kHugePage != 0) {
    munmap(mapped, bytes);
    mapped = mapAt(reinterpret_cast<void*>(at - at % kHugePage), bytes, MAP_FIXED_NOREPLACE);
    if (mapped == nullptr) mapped = mapAt(nullptr, bytes, 0);
  }
#endif
  if (mapped != nullptr) adviseHugePages(mapped, bytes);
  return mapped;
}

// The mapping resized, in place where there is room, its pages moved where there is not.
// Advice given once holds for the mapping wherever it goes, grown or moved.
void* remap(void* mapping, std::size_t oldBytes, std::size_t bytes) {
  void* const remapped = mremap(mapping, oldBytes, bytes, MREMAP_MAYMOVE);
  if (remapped == MAP_FAILED) return nullptr;
  if (oldBytes < kHugePage) adviseHugePages(remapped, bytes);
  return remapped;
}

void unmap(void* mapping, std::size_t bytes) { munmap(mapping, bytes); }

#else  // no mappings of one's own: every block is the C library's

bool isMapped(std::size_t) { return false; }
void* map(std::size_t) { return nullptr; }
void* remap(void*, std::size_t, std::size_t) { return nullptr; }
void unmap(void*, std::size_t) {}

#endif

// Whether the allocation about to be made may go ahead: always, unless a test has set
// blockAllocationGranted.
bool granted() { return blockAllocationGranted == nullptr || blockAllocationGranted(); }

std::size_t blocksHeld = 0;  // blockMemoriesHeld()

// Frees memory that resizeMemory() returned for `bytes` bytes, without counting it.
void release(void* memory, std::size_t bytes) {
  if (isMapped(bytes))
    unmap(memory, bytes);
  else
    std::free(memory);
}

}  // namespace

void* resizeMemory(void* memory, std::size_t oldBytes, std::size_t bytes) {
  bytes = std::max<std::size_t>(bytes, 1);
  void* resized = nullptr;
  if (!isMapped(oldBytes) && !isMapped(bytes)) {
    if (granted()) resized = std::realloc(memory, bytes);
  } else if (isMapped(oldBytes) && isMapped(bytes)) {
    if (granted()) resized = remap(memory, oldBytes, bytes);
  } else {
    if (granted()) resized = isMapped(bytes) ? map(bytes) : std::malloc(bytes);
    if (resized != nullptr && memory != nullptr) {
      std::memcpy(resized, memory, std::min(oldBytes, bytes));
      release(memory, oldBytes);
    }
  }
  if (resized == nullptr) throw std::bad_alloc();
  if (memory == nullptr) ++blocksHeld;
  return resized;
}

void freeMemory(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  release(memory, bytes);
  --blocksHeld;
}

std::size_t blockMemoriesHeld() { return blocksHeld; }
