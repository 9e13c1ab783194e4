#pragma once

// Workers: threads that wait for the parts of a piece of work and run them at once, each on
// a processor of its own, for the passes of training that take a large corpus tens of
// milliseconds and split without a lock (successor_lists.cpp).
//
// Training starts its workers as the corpus comes in, long before the passes that use them:
// a thread takes from 70 to 370 microseconds to start here, as much as a book's whole sort,
// and waiting, it costs nothing but its stack. A thread that cannot be started is no error:
// the parts it would have run then run on the calling thread, after its own, and only the
// time changes.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

// The processors this process may run on: those of its affinity where the system tells
// them, else those of the machine; at least 1.
std::size_t usableProcessors();

// The most parts a pass is split into.
inline constexpr std::size_t kMostParts = 4;

class Workers {
 public:
  // Up to `threads` threads, as many as can be started, waiting for work.
  explicit Workers(std::size_t threads);
  // No workers: every part runs on the calling thread.
  Workers() = default;
  // Tells the threads to stop, without waiting for them: they end while this thread goes
  // on. No work may be given after it.
  void release();
  // Stops the threads, and waits for them to end.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The threads started.
  std::size_t size() const { return threads_.size(); }

  // The parts to split `work` units into, at least `leastPerPart` each: 1 up to kMostParts,
  // and no more than there are threads to run them, this one included.
  std::size_t partsFor(std::size_t work, std::size_t leastPerPart) const;

  // Calls run(part) for each part below `parts`: part 0 on this thread, each other on a
  // worker, or here after part 0 where there are too few. Returns once every call has
  // returned. While the workers run, this thread calls waiting() about every millisecond,
  // and once at the end: so that it can tell how far they have come.
  // REQUIRES: 1 <= parts <= kMostParts; neither run nor waiting throws; one call at a time.
  template <class Run, class Waiting>
  void inParallel(std::size_t parts, const Run& run, const Waiting& waiting);

 private:
  // The part of the work of worker `worker`, or none.
  void work(std::size_t worker);
  // Runs the parts set below, as inParallel says.
  void runParts(std::size_t parts, void (*runPart)(const void* run, std::size_t part),
                const void* run, void (*wait)(const void* waiting), const void* waiting);

  // The work in hand, set before a round is posted (round_, release): worker w runs part w
  // of it where w < parts_, and every worker counts itself done_ with the round.
  void (*runPart_)(const void* run, std::size_t part) = nullptr;
  const void* run_ = nullptr;
  std::size_t parts_ = 0;
  std::atomic<std::uint64_t> round_{0};
  std::atomic<bool> stopping_{false};  // set with a round of its own, for the destructor
  std::atomic<std::size_t> done_{0};
  std::vector<std::thread> threads_;
};

template <class Run, class Waiting>
void Workers::inParallel(std::size_t parts, const Run& run, const Waiting& waiting) {
  runParts(
      parts, [](const void* r, std::size_t part) { (*static_cast<const Run*>(r))(part); }, &run,
      [](const void* w) { (*static_cast<const Waiting*>(w))(); }, &waiting);
}
