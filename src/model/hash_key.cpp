#include "model/hash_key.hpp"

#include <chrono>
#include <exception>
#include <random>

#include "split_mix.hpp"

namespace {

std::uint64_t randomSeed() {
  try {
    std::random_device device;
    return std::uint64_t{device()} << 32 ^ device();
  } catch (const std::exception&) {
    // No source of entropy: the clock and where the stack lies still differ between runs.
    int local = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return static_cast<std::uint64_t>(now) ^ reinterpret_cast<std::uintptr_t>(&local);
  }
}

}  // namespace

HashKey HashKey::fromSeed(std::uint64_t seed) {
  HashKey key{};
  for (std::uint64_t& lane : key.lanes) lane = splitMix64(seed);
  return key;
}

HashKey& HashKey::process() {
  static HashKey key = fromSeed(randomSeed());
  return key;
}
