#pragma once

// inParallel: one piece of work split into parts that run at once, each on a processor of
// its own, for the passes of training that take a large corpus tens of milliseconds and
// split by entry without a lock (successor_lists.cpp).
//
// The parts run on threads started for the call and joined before it returns, so that
// nothing outlives a training and no thread waits idle between trainings. Starting one
// takes tens of microseconds, which is why a pass is split only where it has enough work
// (partsFor). A thread that cannot be started is no error: its part then runs on the
// calling thread, after the calling thread's own, and only the time changes.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

// The processors this process may run on: those of its affinity where the system tells
// them, else those of the machine; at least 1.
std::size_t usableProcessors();

// The most parts a pass is split into.
inline constexpr std::size_t kMostParts = 4;

// The parts to split `work` units into, at least `leastPerPart` each: 1 up to kMostParts,
// and no more than the processors there are to run them.
std::size_t partsFor(std::size_t work, std::size_t leastPerPart);

// Calls run(part) for each part below `parts`, part 0 on the calling thread and each other
// on a thread of its own, and returns once every call has returned. Once its own part is
// done, the calling thread calls waiting() about every millisecond until the others are,
// and once after: so that it can tell how far they have come while they work.
// REQUIRES: 1 <= parts <= kMostParts; neither run nor waiting throws.
template <class Run, class Waiting>
void inParallel(std::size_t parts, const Run& run, const Waiting& waiting) {
  std::array<std::thread, kMostParts> threads;
  std::array<std::atomic<bool>, kMostParts> done{};
  for (std::size_t part = 1; part < parts; ++part) {
    try {
      threads[part] = std::thread([&run, &done, part] {
        run(part);
        done[part].store(true, std::memory_order_release);
      });
    } catch (...) {  // no thread to be had: the part runs below, on this one
    }
  }
  run(0);
  for (std::size_t part = 1; part < parts; ++part) {
    if (!threads[part].joinable()) {
      run(part);
      continue;
    }
    while (!done[part].load(std::memory_order_acquire)) {
      waiting();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    threads[part].join();
  }
  waiting();
}
