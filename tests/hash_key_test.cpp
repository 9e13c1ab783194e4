// HashKey: a key from a seed is the same on every run, keys from different seeds differ,
// the process key reaches only the indexes made after it is set, and every process picks
// a key of its own, so that no corpus can be crafted against the key of every run.

#include "model/hash_key.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "model/word_index.hpp"

namespace {

TEST(HashKey, FromSeedIsFixedAndSpreadsTheSeedOverEveryLane) {
  const HashKey a = HashKey::fromSeed(7);
  const HashKey b = HashKey::fromSeed(7);
  const HashKey c = HashKey::fromSeed(8);
  std::set<std::uint64_t> lanes;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.lanes[i], b.lanes[i]);
    lanes.insert(a.lanes[i]);
    lanes.insert(c.lanes[i]);
  }
  EXPECT_EQ(6u, lanes.size());  // no lane repeats, within a key or across the two
}

TEST(HashKey, AnIndexKeepsTheProcessKeyItWasMadeWith) {
  const HashKey saved = HashKey::process();
  HashKey::process() = HashKey::fromSeed(1);
  const WordIndex before;
  HashKey::process() = HashKey::fromSeed(2);
  const WordIndex after;
  EXPECT_EQ(WordIndex(HashKey::fromSeed(1)).keyOf("word").tag, before.keyOf("word").tag);
  EXPECT_EQ(WordIndex(HashKey::fromSeed(2)).keyOf("word").tag, after.keyOf("word").tag);
  EXPECT_NE(before.keyOf("word").tag, after.keyOf("word").tag);
  HashKey::process() = saved;
}

// What a fresh process prints of its key (tests/print_hash_key.cpp).
std::string keyOfAFreshProcess() {
  const std::unique_ptr<FILE, int (*)(FILE*)> printer(popen("'" MARKOV_PRINT_HASH_KEY "'", "r"),
                                                      pclose);
  if (!printer) return "";
  std::string key;
  char chunk[64];
  while (std::fgets(chunk, sizeof chunk, printer.get()) != nullptr) key += chunk;
  return key;
}

TEST(HashKey, EachProcessPicksAKeyOfItsOwn) {
  std::set<std::string> keys;
  for (int run = 0; run < 4; ++run) {
    const std::string key = keyOfAFreshProcess();
    // Each lane as 16 hexadecimal digits and a line feed.
    ASSERT_EQ(std::size(HashKey{}.lanes) * 17, key.size()) << "printed: " << key;
    keys.insert(key);
  }
  EXPECT_EQ(4u, keys.size());
}

}  // namespace
