// The workers that training's passes are split over: every part run once, on the threads
// said, and what this thread throws coming out only once the workers are done.

#include "model/parallel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace {

TEST(Workers, RunEachPartOnceThisThreadsOwnAndThoseBeyondTheThreadsHere) {
  for (std::size_t threads = 0; threads < kMostParts; ++threads) {
    Workers workers(threads);
    ASSERT_EQ(threads, workers.size());
    // Many rounds in a row, so that a round posted before the last one is done shows.
    for (int round = 0; round < 300; ++round) {
      const std::size_t parts = 1 + static_cast<std::size_t>(round) % kMostParts;
      std::array<std::atomic<int>, kMostParts> runs{};
      std::array<std::thread::id, kMostParts> ranOn{};
      std::atomic<bool> waitedElsewhere{false};
      const std::thread::id caller = std::this_thread::get_id();
      workers.inParallel(
          parts,
          [&](std::size_t part) {
            ++runs[part];
            ranOn[part] = std::this_thread::get_id();
          },
          [&] { waitedElsewhere = waitedElsewhere || std::this_thread::get_id() != caller; });
      for (std::size_t part = 0; part < kMostParts; ++part) {
        EXPECT_EQ(part < parts ? 1 : 0, runs[part].load()) << part << " of " << parts;
        if (part >= parts) continue;
        // Part 0, and the parts that have no worker, here; each other on a worker of its own.
        const bool here = part == 0 || part > threads;
        EXPECT_EQ(here, ranOn[part] == caller) << part << " of " << parts << ", " << threads;
        for (std::size_t other = 1; !here && other < part; ++other) {
          EXPECT_NE(ranOn[other], ranOn[part]) << other << " and " << part;
        }
      }
      EXPECT_FALSE(waitedElsewhere);
    }
  }
}

TEST(Workers, LetWhatThisThreadThrowsOutOnlyOnceTheWorkersAreDone) {
  Workers workers(kMostParts - 1);
  for (const bool inWaiting : {false, true}) {
    std::array<std::atomic<bool>, kMostParts> finished{};
    try {
      workers.inParallel(
          kMostParts,
          [&](std::size_t part) {
            if (part == 0 && !inWaiting) throw std::runtime_error("part");
            // The workers outlast this thread's part and its first telling.
            if (part > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished[part] = true;
          },
          [&] {
            if (inWaiting) throw std::runtime_error("waiting");
          });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(inWaiting ? "waiting" : "part", error.what());
    }
    for (std::size_t part = 1; part < kMostParts; ++part)
      EXPECT_TRUE(finished[part]) << part << (inWaiting ? ", thrown in waiting" : "");
  }
}

TEST(Workers, SplitWorkIntoPartsOfTheLeastEachUpToTheThreadsAndThisOne) {
  struct Case {
    std::size_t threads, work, leastPerPart, parts;
  };
  const Case cases[] = {
      {3, 0, 10, 1},  {3, 9, 10, 1},    {3, 10, 10, 1},   {3, 20, 10, 2},   {3, 39, 10, 3},
      {3, 40, 10, 4}, {3, 1000, 10, 4}, {1, 1000, 10, 2}, {0, 1000, 10, 1},
  };
  for (const Case& c : cases) {
    const Workers workers(c.threads);
    EXPECT_EQ(c.parts, workers.partsFor(c.work, c.leastPerPart))
        << c.work << " over " << c.threads << " threads";
  }
}

#ifdef __GLIBC__
// A worker's stack counts against a limit on the process's address space, so it is a small
// one of its own, not the system's 8 MiB: otherwise a corpus that trains under a limit on
// one processor runs out of memory on four.
TEST(Workers, RunOnStacksOfTheirOwnSmallSize) {
  constexpr std::size_t kMostStack = std::size_t{1} << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur <= kMostStack)
    GTEST_SKIP() << "the system's own stacks are this small";
  Workers workers(1);
  ASSERT_EQ(1u, workers.size());
  std::size_t stack = 0;
  workers.inParallel(
      2,
      [&stack](std::size_t part) {
        pthread_attr_t attributes;
        if (part == 1 && pthread_getattr_np(pthread_self(), &attributes) == 0) {
          pthread_attr_getstacksize(&attributes, &stack);
          pthread_attr_destroy(&attributes);
        }
      },
      [] {});
  EXPECT_GT(stack, 0u);
  EXPECT_LE(stack, kMostStack);
}
#endif

}  // namespace
