#include "model/parallel.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#if __has_include(<sched.h>)
#include <sched.h>
#endif
#if __has_include(<pthread.h>)
#include <pthread.h>

#include <climits>  // PTHREAD_STACK_MIN
#define MARKOV_WORKER_STACKS_CHOSEN
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A worker's stack, where the system lets its size be chosen. Its parts take little of it,
// and each thread's stack counts against a limit on the process's address space: on the
// system's 8 MiB each, a corpus that trained under a limit on one processor ran out of
// memory on four.
[[maybe_unused]] constexpr std::size_t kWorkerStack = std::size_t{256} << 10;

// A moment's pause in a wait for another thread.
void spinPause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

std::size_t usableProcessors() {
#ifdef CPU_COUNT
  cpu_set_t affinity;
  CPU_ZERO(&affinity);
  if (sched_getaffinity(0, sizeof affinity, &affinity) == 0 && CPU_COUNT(&affinity) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&affinity));
#endif
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

#ifdef MARKOV_WORKER_STACKS_CHOSEN

struct Workers::Thread {
  void join();
  Workers* workers = nullptr;
  std::size_t worker = 0;
  pthread_t handle{};
};

bool Workers::start(Thread& thread, std::size_t worker) {
  thread.workers = this;
  thread.worker = worker;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  // The least a stack may be, which some systems tell only as the program runs; where the
  // size is refused, the system's stands.
  const long least = PTHREAD_STACK_MIN;
  pthread_attr_setstacksize(
      &attributes,
      least > 0 ? std::max(kWorkerStack, static_cast<std::size_t>(least)) : kWorkerStack);
  const int failed = pthread_create(
      &thread.handle, &attributes,
      [](void* started) -> void* {
        Thread& self = *static_cast<Thread*>(started);
        self.workers->work(self.worker);
        return nullptr;
      },
      &thread);
  pthread_attr_destroy(&attributes);
  return failed == 0;
}

void Workers::Thread::join() { pthread_join(handle, nullptr); }

#else

struct Workers::Thread {
  void join();
  std::thread thread;
};

bool Workers::start(Thread& thread, std::size_t worker) {
  try {
    thread.thread = std::thread([this, worker] { work(worker); });
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void Workers::Thread::join() { thread.join(); }

#endif

Workers::Workers() = default;

std::unique_ptr<Workers> Workers::forThisProcess() {
  const std::size_t processors = usableProcessors();
  if (processors < 2) return nullptr;
  try {
    return std::make_unique<Workers>(std::min(kMostParts, processors) - 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Workers::Workers(std::size_t threads) {
  try {
    threads_.reserve(threads);
    for (std::size_t worker = 1; worker <= threads; ++worker) {
      auto thread = std::make_unique<Thread>();
      if (!start(*thread, worker)) break;
      threads_.push_back(std::move(thread));
    }
  } catch (const std::bad_alloc&) {  // fewer threads, or none: their parts run here
  }
}

void Workers::release() {
  if (stopping_.load(std::memory_order_relaxed)) return;  // this thread alone sets it
  stopping_.store(true, std::memory_order_relaxed);
  round_.fetch_add(1, std::memory_order_release);
  round_.notify_all();
}

Workers::~Workers() {
  release();
  for (const std::unique_ptr<Thread>& thread : threads_) thread->join();
}

std::size_t Workers::partsFor(std::size_t work, std::size_t leastPerPart) const {
  return std::clamp<std::size_t>(work / leastPerPart, 1, std::min(kMostParts, size() + 1));
}

void Workers::work(std::size_t worker) {
  std::uint64_t round = 0;  // the last seen
  for (;;) {
    round_.wait(round, std::memory_order_acquire);
    const std::uint64_t posted = round_.load(std::memory_order_acquire);
    // Read after the round that release() moves on, so that its round is never taken for
    // work.
    if (stopping_.load(std::memory_order_relaxed)) return;
    round = posted;
    if (worker < parts_) runPart_(run_, worker);
    // Every worker says it is done with the round, its part run or none given, so that the
    // next round's work is never set while one of them still reads this one's.
    done_.fetch_add(1, std::memory_order_release);
  }
}

void Workers::runParts(std::size_t parts, RunPart runPart, const void* run, Tell tell,
                       const void* waiting) {
  assert(parts >= 1 && parts <= kMostParts && !stopping_.load(std::memory_order_relaxed));
  // The parts given to workers, this thread's first among them; the rest run here after it.
  const std::size_t posted = std::min(parts, size() + 1);
  if (posted > 1) {
    runPart_ = runPart;
    run_ = run;
    parts_ = posted;
    done_.store(0, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
  }
  std::exception_ptr failure;  // of this thread's parts or its telling, kept until the end
  try {
    runPart(run, 0);
    for (std::size_t part = posted; part < parts; ++part) runPart(run, part);
  } catch (...) {
    failure = std::current_exception();
  }
  using Clock = std::chrono::steady_clock;
  auto told = Clock::now();
  while (posted > 1 && done_.load(std::memory_order_acquire) < size()) {
    for (int i = 0; i < 64; ++i) spinPause();
    if (failure == nullptr && Clock::now() - told >= std::chrono::milliseconds(1)) {
      try {
        tell(waiting);
      } catch (...) {
        failure = std::current_exception();
      }
      told = Clock::now();
    }
  }
  if (failure != nullptr) std::rethrow_exception(failure);
  tell(waiting);
}

void PartsProgress::partAt(std::size_t part, std::size_t done) {
  assert(part < kMostParts);
  done_[part].store(done, std::memory_order_relaxed);
  if (std::this_thread::get_id() == caller_) tell();
}

void PartsProgress::tell() const {
  if (work_ == 0) return;
  std::size_t done = doneBefore_;
  for (const auto& part : done_) done += part.load(std::memory_order_relaxed);
  step_(static_cast<double>(done) / static_cast<double>(work_));
}
