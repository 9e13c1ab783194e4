// The word index's probe chains stay short on words chosen to collide: words that all
// shared one tag under the word hash as it was before it was keyed, and shapes that defeat
// weak hashes; and words that differ only in a counter spread as well as random ones
// under every key. Also, training on such words gives the plain build's table, and
// the same text, whatever the key.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "markov_for_tests.hpp"
#include "model/bytes.hpp"
#include "model/hash_key.hpp"
#include "model/word_index.hpp"
#include "random.hpp"
#include "reference_model.hpp"
#include "split_mix.hpp"

namespace {

using Words = std::vector<std::string>;

constexpr std::uint64_t kSeeds[] = {1, 0x5eed};

// The short-word hash of the word index before it was keyed: the tag of an 8-byte word.
constexpr std::uint64_t kOldMultiply1 = 0x9fb21c651e98df25ULL;
constexpr std::uint64_t kOldMultiply2 = 0xd6e8feb86659fd93ULL;
constexpr std::uint64_t kOldRotatedHigh = std::rotl(std::uint64_t{8} << 56, 29);

std::uint32_t oldTagOf8Bytes(const std::string& word) {
  std::uint64_t h = (bytes::load64(word.data()) ^ kOldRotatedHigh) * kOldMultiply1;
  h = (h ^ (h >> 32)) * kOldMultiply2;
  return static_cast<std::uint32_t>(h >> 32) | 1;
}

// The inverse of an odd number modulo 2^64, by Newton's iteration: each step doubles the
// bits that are right, and x = odd is right in 3 of them.
constexpr std::uint64_t inverseOf(std::uint64_t odd) {
  std::uint64_t x = odd;
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}
static_assert(inverseOf(kOldMultiply1) * kOldMultiply1 == 1);

constexpr std::uint32_t kCraftedTag = 0x5eed0001;

// Distinct 8-byte words, none holding a space or a line feed, that all had kCraftedTag.
// The hash is run backwards from each value whose top half is the tag: the multipliers
// are odd, so invertible, and h ^ (h >> 32) is its own inverse.
Words wordsWithOneOldTag(std::size_t count) {
  Words words;
  for (std::uint64_t low = 0; words.size() < count; ++low) {
    std::uint64_t h = (std::uint64_t{kCraftedTag} << 32 | low) * inverseOf(kOldMultiply2);
    h ^= h >> 32;
    const std::uint64_t bits = h * inverseOf(kOldMultiply1) ^ kOldRotatedHigh;
    std::string word(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) word[i] = static_cast<char>(bits >> (8 * i));
    if (word.find_first_of(" \n") == std::string::npos) words.push_back(word);
  }
  return words;
}

// At most three quarters full, a table probed linearly has keys about 1.5 slots past
// their homes on average; a pile-up puts them thousands of slots past.
void expectShortProbes(const ProbeStats& stats, std::size_t keys) {
  ASSERT_EQ(keys, stats.keys);
  EXPECT_LE(stats.total, 3 * stats.keys);
  EXPECT_LE(stats.longest, 200u);
}

void expectShortProbesInTheWordIndex(const Words& words) {
  for (const std::uint64_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    WordIndex index(HashKey::fromSeed(seed));
    for (const std::string& word : words) {
      ASSERT_TRUE(index.insert(word, index.keyOf(word)).second) << "repeated: " << word;
    }
    expectShortProbes(index.probeStats(), words.size());
    for (std::uint32_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(std::pair(i, false), index.insert(words[i], index.keyOf(words[i])));
    }
  }
}

TEST(ProbeLength, WordsThatSharedOneTagNoLongerCluster) {
  const Words words = wordsWithOneOldTag(30'000);
  for (const std::string& word : words) ASSERT_EQ(kCraftedTag, oldTagOf8Bytes(word));
  expectShortProbesInTheWordIndex(words);
}

// `count` words: `make(i)` for each i below it.
Words wordsFrom(std::size_t count, const std::function<std::string(std::size_t)>& make) {
  Words words;
  for (std::size_t i = 0; i < count; ++i) words.push_back(make(i));
  return words;
}

// The low `n` bytes of `i`, lowest first.
std::string bytesOf(std::uint64_t i, std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<char>(i >> (8 * k));
  return bytes;
}

// Words of every length from 0 to 40, zero bytes but for the last two (as many of their
// values as there are), so that they differ only in their last bytes and their length.
Words everyLengthDifferingAtTheEnd() {
  Words words{""};
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t i = 0; i < (length == 1 ? 64 : 64 * 32); ++i) {
      std::string word(length, '\0');
      word.back() = static_cast<char>(i % 64);
      if (length > 1) word[length - 2] = static_cast<char>(i / 64 * 8);
      words.push_back(word);
    }
  }
  return words;
}

TEST(ProbeLength, ShortOnShapesThatDefeatWeakHashes) {
  const auto counter = [](std::size_t i) { return std::string(1, 'a') + std::to_string(i); };
  const struct {
    const char* shape;
    Words words;
  } cases[] = {
      {"every length, differing at the end", everyLengthDifferingAtTheEnd()},
      {"a long shared prefix",
       wordsFrom(20'000, [&](std::size_t i) { return std::string(200, 'p') + counter(i); })},
      {"short, differing in the second half only",
       wordsFrom(20'000, [](std::size_t i) { return "eightbyt" + bytesOf(i, 7); })},
      {"halves that xor to one value, as they are or with the second rotated",
       wordsFrom(20'000,
                 [](std::size_t i) {
                   const std::uint64_t high = i / 2 | std::uint64_t{15} << 56;
                   const std::uint64_t low =
                       0x0123456789abcdefULL ^ (i % 2 ? high : std::rotl(high, 29));
                   return bytesOf(low, 8) + bytesOf(high, 7);
                 })},
      {"long, differing in the first bytes only",
       wordsFrom(20'000, [](std::size_t i) { return bytesOf(i, 2) + std::string(30, 's'); })},
      {"long, differing in a middle block only",
       wordsFrom(20'000,
                 [](std::size_t i) {
                   return std::string(24, 'm') + bytesOf(i * 0x10001, 4) + std::string(36, 'm');
                 })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    expectShortProbesInTheWordIndex(c.words);
  }
}

// Words that differ only in a counter come to the keyed multiply as an arithmetic
// progression, and the product alone bunches them under a few keys in a hundred, ten
// times as far from their homes as random words. So each of many keys is held to what
// random words give under it.

constexpr std::uint64_t kKeysTried = 100;  // the keys of seeds 1, 2, ...
constexpr std::size_t kCounted = 20'000;   // words in each index

double meanDistance(const ProbeStats& stats) {
  return static_cast<double>(stats.total) / static_cast<double>(stats.keys);
}

double meanDistanceInWordIndex(const HashKey& key, const Words& words) {
  WordIndex index(key);
  for (const std::string& word : words) index.insert(word, index.keyOf(word));
  return meanDistance(index.probeStats());
}

// Under every key tried, `shaped` lie at most half as far again from their homes, on
// average, as `random` do.
template <class Values>
void expectNoKeyWorseThanOnRandom(double (*meanDistanceOf)(const HashKey&, const Values&),
                                  const Values& shaped, const Values& random) {
  double worstRatio = 0;
  std::uint64_t worstSeed = 0;
  for (std::uint64_t seed = 1; seed <= kKeysTried; ++seed) {
    const HashKey key = HashKey::fromSeed(seed);
    const double ratio = meanDistanceOf(key, shaped) / meanDistanceOf(key, random);
    if (ratio > worstRatio) std::tie(worstRatio, worstSeed) = std::pair(ratio, seed);
  }
  EXPECT_LE(worstRatio, 1.5) << "under the key of seed " << worstSeed;
}

// `count` words of `size` bytes each, the bytes drawn at random (the same on every run).
Words randomWords(std::size_t count, std::size_t size) {
  std::uint64_t state = size;
  return wordsFrom(count, [&](std::size_t) {
    std::string word;
    while (word.size() < size) word += bytesOf(splitMix64(state), 8);
    word.resize(size);
    return word;
  });
}

TEST(ProbeLength, WordsThatDifferInACounterSpreadLikeRandomOnesUnderEveryKey) {
  const struct {
    const char* shape;
    Words words;
  } cases[] = {
      {"short", wordsFrom(kCounted, [](std::size_t i) { return "yy" + bytesOf(i, 3) + "xxx"; })},
      {"long", wordsFrom(kCounted,
                         [](std::size_t i) {
                           return std::string(16, 's') + bytesOf(i, 3) + std::string(13, 't');
                         })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const Words random = randomWords(c.words.size(), c.words.front().size());
    expectNoKeyWorseThanOnRandom(meanDistanceInWordIndex, c.words, random);
  }
}

// Restores the process key when it goes.
class ProcessKeyScope {
 public:
  explicit ProcessKeyScope(std::uint64_t seed) { HashKey::process() = HashKey::fromSeed(seed); }
  ~ProcessKeyScope() { HashKey::process() = saved_; }

 private:
  const HashKey saved_ = HashKey::process();
};

TEST(ProbeLength, TrainingCraftedWordsGivesThePlainTableAndTheSameTextUnderAnyKey) {
  // Each crafted word follows "x", and then one of the others, so that "x" has them all
  // as successors and each of them is an entry.
  const Words crafted = wordsWithOneOldTag(2000);
  std::string text;
  for (std::size_t i = 0; i < crafted.size(); ++i)
    text += "x " + crafted[i] + ' ' + crafted[i * 7 % crafted.size()] + ' ';
  const States expected = reference::table(reference::splitAtSpaces(text));
  std::string firstText;
  for (const std::uint64_t seed : kSeeds) {
    SCOPED_TRACE(seed);
    const ProcessKeyScope key(seed);
    Output out([](std::string_view) {});
    const StateTable table = Markov().train(text, out);
    EXPECT_EQ("", reference::firstDifference(expected, table.states()));
    Random random;
    const std::string generated = Markov().generateText(table, "x", 5000, random);
    if (firstText.empty()) firstText = generated;
    EXPECT_EQ(firstText, generated);
  }
}

}  // namespace
