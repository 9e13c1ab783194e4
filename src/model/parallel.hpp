#pragma once

// Workers: threads that wait for the parts of a piece of work and run them at once, each on
// a processor of its own, for the passes of training that take a large corpus tens of
// milliseconds and split without a lock (successor_lists.cpp); and PartsProgress, how far
// such parts have come, told by the one thread that may write.
//
// Training starts its workers as the corpus comes in, long before the passes that use them:
// a thread takes a tenth of a millisecond or more to start, as long as much of a book's
// dedupe, and waiting, it costs nothing but its stack. A thread that cannot be started is no error:
// the parts it would have run then run on the calling thread, after its own, and only the
// time changes.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The processors this process may run on: those of its affinity where the system tells
// them, else those of the machine; at least 1.
std::size_t usableProcessors();

// The most parts a pass is split into. Each part of the dedupe holds a stamp of 8 bytes for
// every word, and each of the sort's but one 4 bytes, so the parts are bounded by the memory
// they add as well as by the processors (what three buy: the ledger in CONTRIBUTING.md).
inline constexpr std::size_t kMostParts = 4;

class Workers {
 public:
  // Up to `threads` threads, as many as can be started, waiting for work.
  explicit Workers(std::size_t threads);
  // Workers for this process's processors, one fewer than they are (usableProcessors), up
  // to kMostParts - 1; null where there is one, or no memory for them.
  static std::unique_ptr<Workers> forThisProcess();
  // No workers: every part runs on the calling thread.
  Workers();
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
  // returned. Once its own parts are done, this thread calls waiting() about every
  // millisecond until the workers' are, and once at the end: so that it can tell how far
  // they have come. What run or waiting throws on this thread comes out once every worker
  // is done with the parts, which may still read or write what this thread's would have.
  // REQUIRES: 1 <= parts <= kMostParts; run does not throw on a worker; release() was not
  // called; one call at a time.
  template <class Run, class Waiting>
  void inParallel(std::size_t parts, const Run& run, const Waiting& waiting);

 private:
  using RunPart = void (*)(const void* run, std::size_t part);
  using Tell = void (*)(const void* waiting);

  // The loop of worker `worker`: waits for a round, runs its part of the round's work if it
  // has one, counts itself done, and waits again, until the workers are told to stop.
  void work(std::size_t worker);
  // inParallel, with its calls made through pointers.
  void runParts(std::size_t parts, RunPart runPart, const void* run, Tell tell,
                const void* waiting);

  // The work in hand, set before a round is posted (round_, release): worker w runs part w
  // of it where w < parts_, and every worker counts itself done_ with the round.
  RunPart runPart_ = nullptr;
  const void* run_ = nullptr;
  std::size_t parts_ = 0;
  std::atomic<std::uint64_t> round_{0};
  std::atomic<bool> stopping_{false};  // set by release(), with a round of its own
  std::atomic<std::size_t> done_{0};
  // A started thread, with a stack of its own size where the system lets one be chosen.
  struct Thread;
  // Starts `thread` on the loop of worker `worker`; false where it cannot be started.
  bool start(Thread& thread, std::size_t worker);
  std::vector<std::unique_ptr<Thread>> threads_;
};

template <class Run, class Waiting>
void Workers::inParallel(std::size_t parts, const Run& run, const Waiting& waiting) {
  runParts(
      parts, [](const void* r, std::size_t part) { (*static_cast<const Run*>(r))(part); }, &run,
      [](const void* w) { (*static_cast<const Waiting*>(w))(); }, &waiting);
}

// How far the parts of a pass have come, told to `step` by the thread that runs them
// (Workers::inParallel's caller), the only one that may write: as it does a part of its own,
// and while it waits for the others. Each part says how many of its units it has done;
// `step` is told (doneBefore + all done) / work, which never falls and, once every part has
// done all its units, reaches the whole where doneBefore and the parts' units add up to work.
class PartsProgress {
 public:
  // Nothing is told where `work` is 0. `step` is kept by reference: it outlives this.
  PartsProgress(const std::function<void(double)>& step, std::size_t doneBefore, std::size_t work)
      : step_(step), doneBefore_(doneBefore), work_(work) {}
  PartsProgress(std::function<void(double)>&&, std::size_t, std::size_t) = delete;

  // Part `part` has done `done` of its units, more than before; called on any thread, and
  // told at once on the caller's.
  // REQUIRES: part < kMostParts
  void partAt(std::size_t part, std::size_t done);
  void tell() const;

 private:
  const std::function<void(double)>& step_;
  const std::size_t doneBefore_, work_;
  const std::thread::id caller_ = std::this_thread::get_id();
  std::array<std::atomic<std::size_t>, kMostParts> done_{};
};
