#include "model/parallel.hpp"

#include <algorithm>

#if __has_include(<sched.h>)
#include <sched.h>
#endif

std::size_t usableProcessors() {
#ifdef CPU_COUNT
  cpu_set_t affinity;
  CPU_ZERO(&affinity);
  if (sched_getaffinity(0, sizeof affinity, &affinity) == 0 && CPU_COUNT(&affinity) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&affinity));
#endif
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

std::size_t partsFor(std::size_t work, std::size_t leastPerPart) {
  const std::size_t most = std::min(kMostParts, usableProcessors());
  return std::clamp<std::size_t>(work / leastPerPart, 1, most);
}
