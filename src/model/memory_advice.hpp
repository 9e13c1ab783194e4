#pragma once

// What the program tells the system about the few arrays that grow with the corpus.
//
// On a corpus of a hundred million words, training's indexes and lists span hundreds of
// megabytes each, and most of them are written and read at random. On 4 KiB pages that
// costs a page fault for every 4 KiB first written and a TLB miss on nearly every access;
// 2 MiB pages cut both by 512. The kernel gives such pages to memory it is told is worth
// them. Small arrays are not worth them: a huge page is taken whole as soon as one byte of
// it is written, so it would only add to the memory of a small run.
//
// Some of those arrays are read once, in order, by the pass that makes the table, and are
// a sixth of its size: giving their pages back as the pass goes leaves their room to the
// table instead of adding them to the run's peak.
//
// All of it is advice: where the system takes none, nothing changes but the cost.

#include <cassert>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

// The least size of an array worth huge pages or giving back early. Below it the gain is
// small (none measured on a corpus of 10 million words between 4 and 32 MiB), and a huge
// page taken whole for a few bytes would make a small run larger.
inline constexpr std::size_t kLargeRegion = std::size_t{32} << 20;

// Asks for huge pages for the 2 MiB-aligned pages within `bytes` from `begin`, if the
// region is large (kLargeRegion or more). It counts only for pages not yet written.
void adviseHugePages(const void* begin, std::size_t bytes);

// Reserves room for `size` elements, on huge pages if it is large. For a container that
// is still empty, whose elements are all still to be written.
template <class Container>
void reserveOnHugePages(Container& container, std::size_t size) {
  container.reserve(size);
  adviseHugePages(container.data(), container.capacity() * sizeof(*container.data()));
}

// An allocator that asks for huge pages for each large block it hands out, before anything
// is written to it: for a vector that grows with the corpus, whose every larger array is
// then on huge pages from the start, as one reserved up front would be.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT: as std::allocator

  T* allocate(std::size_t n) {
    T* const block = std::allocator<T>().allocate(n);
    adviseHugePages(block, n * sizeof(T));
    return block;
  }
  void deallocate(T* block, std::size_t n) noexcept { std::allocator<T>().deallocate(block, n); }

  friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) = default;
};

// A vector that grows with the corpus, on huge pages once it is large.
template <class T>
using GrowingArray = std::vector<T, HugePageAllocator<T>>;

// Returns to the system the 2 MiB-aligned pages within bytes [from, to) of `base`, whose
// contents are unspecified from then on, and where the last of them ends, counted from
// `base` (`from` if there is none).
std::size_t releasePages(void* base, std::size_t from, std::size_t to);

// Gives back the memory of an array that is read once, in order, as the reading goes:
// the pages wholly before the item reached are returned to the system. Only in large
// arrays, and in steps of several huge pages, since each step is a system call that
// flushes the TLB. The items read are spent: from then on they hold anything.
//
// In builds with assertions on, every item read is spent at once, overwritten with a
// pattern, whatever the array's size: a later read of one then shows in the results of
// any test, not only on arrays large enough to be given back.
template <class T>
class ReadOnce {
  static_assert(std::is_trivially_copyable_v<T>, "its items may be overwritten with anything");

 public:
  explicit ReadOnce(std::span<T> items) : items_(items) {}

  // Marks items[0], ..., items[end - 1] as read for the last time.
  // REQUIRES: end is at least the end of the call before, and at most items.size().
  void readUpTo(std::size_t end) {
    assert(spent_ <= end && end <= items_.size());
#ifndef NDEBUG
    std::memset(static_cast<void*>(items_.data() + spent_), 0xa5, (end - spent_) * sizeof(T));
    spent_ = end;
#endif
    if ((end - released_) * sizeof(T) < kStep || items_.size_bytes() < kLargeRegion) return;
    released_ = releasePages(items_.data(), released_ * sizeof(T), end * sizeof(T)) / sizeof(T);
  }

 private:
  static constexpr std::size_t kStep = std::size_t{8} << 20;  // bytes

  std::span<T> items_;
  std::size_t released_ = 0;  // items before the first page not yet given back
  std::size_t spent_ = 0;     // items overwritten, in builds with assertions on
};
