#pragma once

// Where the few arrays that grow with the corpus live (the Blocks of block.hpp), and what
// the program tells the system about them.
//
// On a corpus of a hundred million words, training's arrays (the word index's slots, the
// word ids, their sort) span hundreds of megabytes each, and most of them are written and
// read at random. On 4 KiB pages that costs a page fault for every 4 KiB first written
// and a TLB miss on nearly every access; 2 MiB pages cut both by 512. The kernel gives
// such pages to memory it is told is worth them, but only to each whole 2 MiB of it that
// starts at a multiple of 2 MiB. So a block of some size is a mapping of its own, resized
// by the system without a copy; a large one is advised for huge pages and, when it is
// made, placed at such a multiple where the system has the room. (Grown later, it stays
// where it is, or the system moves it where it will, a multiple of 2 MiB only if its new
// size is one.) Its last, partial 2 MiB stays on small pages, so that no page is taken
// that the block does not hold.
//
// All of it is advice: where the system takes none, nothing changes but the cost. What the
// advice buys where transparent huge pages are set to `madvise`, and what the blocks' own
// mappings at a multiple of 2 MiB buy with the word index grown in place
// (word_index.hpp): the ledger in CONTRIBUTING.md.

#include <cstddef>

// A huge page: the boundary a large block is placed at, and the least size of a block
// worth huge pages. Even a book-length corpus has arrays of a few MiB (its text, the word
// ids and their sort), so advice from one huge page on pays where advice from many
// would miss them.
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Memory for `bytes` bytes (at least 1) that holds the first min(oldBytes, bytes) of the
// `oldBytes` bytes at `memory` (null, with oldBytes 0, for none), like realloc(): `memory`
// is no longer valid.
// REQUIRES: `memory` is null or what resizeMemory() returned for `oldBytes` bytes.
// Throws std::bad_alloc, and leaves `memory` as it was then.
void* resizeMemory(void* memory, std::size_t oldBytes, std::size_t bytes);

// Frees what resizeMemory() returned for `bytes` bytes. Does nothing for null.
void freeMemory(void* memory, std::size_t bytes) noexcept;

// ---- For tests: the program leaves the hook null, and reads no count. ----

// How many memories resizeMemory() has made (from null) that freeMemory() has not freed:
// the blocks alive, so that a test can see that none is lost.
std::size_t blockMemoriesHeld();

// Asked, when set, before each allocation that resizeMemory() makes: false fails it, as a
// system without the memory would, so that a test can fail each allocation of a run in
// turn. A run allocates its blocks a few dozen times, so the check costs nothing that shows.
inline bool (*blockAllocationGranted)() = nullptr;
