#pragma once

// What the program tells the system about the few arrays that grow with the corpus.
//
// On a corpus of a hundred million words, training's arrays (the word index's slots, the
// word ids, their sort) span hundreds of megabytes each, and most of them are written and
// read at random. On 4 KiB pages that
// costs a page fault for every 4 KiB first written and a TLB miss on nearly every access;
// 2 MiB pages cut both by 512. The kernel gives such pages to memory it is told is worth
// them. A huge page is taken whole as soon as one byte of it is written, so only arrays
// that are written whole are advised, and only the huge pages within them.
//
// All of it is advice: where the system takes none, nothing changes but the cost. What it
// buys, where transparent huge pages are set to `madvise`: without it, a whole run takes
// 9, 7, 13 and 36 % longer on the fortunes text x4 and x2, Zipf 1M and Zipf 10M, and -1,
// 0, 39 and 24 % in an earlier round (the README's ledger, which gives the command).

#include <cstddef>

// The least size of an array worth huge pages: one huge page. Even a book-length corpus
// has arrays of a few MiB (its text, the word ids and their sort), and on the fortunes text
// ×2 advice from 2 MiB on, rather than from 32 MiB, cut the page faults by a third and a
// run from 68 to 59 ms.
inline constexpr std::size_t kLargeRegion = std::size_t{2} << 20;

// Asks for huge pages for the 2 MiB-aligned pages within `bytes` from `begin`, if the
// region is large (kLargeRegion or more). It counts only for pages not yet written.
void adviseHugePages(const void* begin, std::size_t bytes);

// The same for a block that may later be resized by realloc(): the advice takes in every
// small page the region touches, not only the huge pages within it, because the system
// grows or moves a mapping without a copy only while the advice is the same all over it;
// advice on a part would split it. Those first and last pages may hold a neighbour's bytes
// too, which the advice does not harm.
void adviseHugePagesToResize(const void* begin, std::size_t bytes);

// Reserves room for `size` elements, on huge pages if it is large. For a container that
// is still empty, whose elements are all still to be written.
template <class Container>
void reserveOnHugePages(Container& container, std::size_t size) {
  container.reserve(size);
  adviseHugePages(container.data(), container.capacity() * sizeof(*container.data()));
}
