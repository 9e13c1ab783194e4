#pragma once

// Huge pages for the few arrays that grow with the corpus.
//
// On a corpus of a hundred million words, training's indexes and lists span hundreds of
// megabytes each, and most of them are written and read at random. On 4 KiB pages that
// costs a page fault for every 4 KiB first written and a TLB miss on nearly every access;
// 2 MiB pages cut both by 512. The kernel gives such pages to memory it is told is worth
// them. Small arrays are not worth them: a huge page is taken whole as soon as one byte of
// it is written, so it would only add to the memory of a small run.

#include <cstddef>

// Asks for huge pages for the 2 MiB-aligned pages within `bytes` from `begin`, if the
// region is large (kHugePageRegion or more). Advice only: where the system gives none, or
// says no, nothing changes.
void adviseHugePages(const void* begin, std::size_t bytes);

inline constexpr std::size_t kHugePageRegion = std::size_t{32} << 20;

// Reserves room for `size` elements, to be written later, on huge pages if it is large.
// The advice counts only for pages not yet written, so this is for a container that is
// still empty.
template <class Container>
void reserveOnHugePages(Container& container, std::size_t size) {
  container.reserve(size);
  adviseHugePages(container.data(), container.capacity() * sizeof(*container.data()));
}
