// State that the program keeps for the whole process, made afresh before each test, so
// that a test's verdict does not depend on which tests ran before it in the same process,
// nor on their order (--gtest_shuffle):
//   - the generator's tables of jumps, its powers and those of the counts it jumps by most
//     (Random::forgetTables), which start unmade;
//   - the process hash key (HashKey::process), which gets a new seed, as each run of the
//     program picks a new key. A test that fails prints the seed, and the environment
//     variable MARKOV_TEST_HASH_SEED set to it gives every test that key again.
//
// Linked into every test binary; the listener registers itself before main runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "model/hash_key.hpp"
#include "random.hpp"

namespace {

constexpr const char* kSeedVariable = "MARKOV_TEST_HASH_SEED";

// The seed MARKOV_TEST_HASH_SEED gives, if it is set to a number.
std::optional<std::uint64_t> chosenSeed() {
  const char* const chosen = std::getenv(kSeedVariable);
  if (chosen == nullptr || *chosen == '\0') return std::nullopt;
  char* end = nullptr;
  const std::uint64_t seed = std::strtoull(chosen, &end, 0);
  if (*end != '\0') {
    std::cerr << kSeedVariable << " is not a number: " << chosen << '\n';
    std::exit(2);
  }
  return seed;
}

class FreshProcessState : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    Random::forgetTables();
    static const std::optional<std::uint64_t> chosen = chosenSeed();
    static std::random_device device;
    seed_ = chosen ? *chosen : std::uint64_t{device()} << 32 ^ device();
    HashKey::process() = HashKey::fromSeed(seed_);
  }

  void OnTestEnd(const testing::TestInfo& test) override {
    if (!test.result()->Failed()) return;
    std::cout << "The process hash key came from the seed " << seed_ << " in "
              << test.test_suite_name() << '.' << test.name() << "; " << kSeedVariable << '='
              << seed_ << " repeats it.\n";
  }

  std::uint64_t seed_ = 0;
};

[[maybe_unused]] const bool registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new FreshProcessState);
  return true;
}();

}  // namespace
