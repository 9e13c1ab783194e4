#include "failing_allocation.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "model/block_memory.hpp"

namespace {

// The allocation to fail, and what operator new has handed out, while a FailingAllocation
// lives. Constant-initialised, as operator new runs before main.
struct Countdown {
  static constexpr std::size_t kMostUndeleted = 4096;

  bool armed = false;
  std::uint64_t made = 0;
  std::uint64_t failing = 0;
  std::array<void*, kMostUndeleted> undeleted{};
  std::size_t undeletedCount = 0;
};
constinit Countdown countdown;

// Counts the allocation about to be made: false for the one to fail.
bool granted() {
  if (!countdown.armed) return true;
  return ++countdown.made != countdown.failing;
}

// Notes what operator new handed out, until it is deleted.
void handedOut(void* memory) {
  if (!countdown.armed) return;
  if (countdown.undeletedCount == Countdown::kMostUndeleted) {
    std::fputs("FailingAllocation: too many allocations outstanding to follow\n", stderr);
    std::abort();
  }
  countdown.undeleted[countdown.undeletedCount++] = memory;
}

// Forgets what is deleted.
void takenBack(void* memory) {
  if (!countdown.armed || memory == nullptr) return;
  const auto begin = countdown.undeleted.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(countdown.undeletedCount);
  const auto found = std::find(begin, end, memory);
  if (found == end) return;  // handed out before the count began
  *found = *(end - 1);
  --countdown.undeletedCount;
}

}  // namespace

FailingAllocation::FailingAllocation(std::uint64_t nth) {
  assert(!countdown.armed);
  countdown.armed = true;
  countdown.made = 0;
  countdown.failing = nth;
  countdown.undeletedCount = 0;
  blockAllocationGranted = granted;
}

FailingAllocation::~FailingAllocation() {
  blockAllocationGranted = nullptr;
  countdown.armed = false;
}

bool FailingAllocation::struck() const { return countdown.made >= countdown.failing; }

std::size_t FailingAllocation::undeleted() const { return countdown.undeletedCount; }

// The replaceable allocation functions, all taken from the C library's heap. The array and
// nothrow forms are replaced too: where they are not, AddressSanitizer's runtime puts its
// own in their place, which neither count nor match the delete here. Valgrind puts its own
// in place of all of them, unless told not to: run the tests under it with
// --soname-synonyms=somalloc=nouserintercepts.
void* operator new(std::size_t bytes) {
  void* const memory = granted() ? std::malloc(bytes == 0 ? 1 : bytes) : nullptr;
  if (memory == nullptr) throw std::bad_alloc();
  handedOut(memory);
  return memory;
}
void* operator new[](std::size_t bytes) { return ::operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& nothrow) noexcept {
  return ::operator new(bytes, nothrow);
}
void operator delete(void* memory) noexcept {
  takenBack(memory);
  std::free(memory);
}
void operator delete[](void* memory) noexcept { ::operator delete(memory); }
void operator delete(void* memory, std::size_t) noexcept { ::operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { ::operator delete(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { ::operator delete(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { ::operator delete(memory); }
