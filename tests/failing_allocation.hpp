#pragma once

// FailingAllocation: fails one allocation, counted from its making, of those made while it
// lives: a block's memory (resizeMemory(), model/block_memory.hpp) or anything else taken
// through operator new, which the test program replaces (failing_allocation.cpp). The
// allocation fails as it would where the system had no memory to give: operator new
// throws std::bad_alloc, and resizeMemory() finds none.
//
// The count is plain, not atomic: nothing may allocate from another thread while one
// lives, and only one lives at a time.

#include <cstddef>
#include <cstdint>

class FailingAllocation {
 public:
  // Fails the nth allocation made from here on (n >= 1).
  explicit FailingAllocation(std::uint64_t nth);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the nth allocation has been made, and failed.
  bool struck() const;
  // How many of the allocations operator new made from here on are not yet deleted: those
  // that outlive the code run under it, as what is kept for the whole process does.
  std::size_t undeleted() const;
};
