// The choice of the next word: the rule, record by record, on worked cases, and the
// skipping choice against it, the same record with the same draws left.

#include "model/choice.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "markov_for_tests.hpp"
#include "random.hpp"

namespace {

StateTable tableOf(std::string_view corpus) {
  Output out([](std::string_view) {});
  return Markov().train(corpus, out);
}

// Draws from a fixed script, failing the test if the code asks for more.
class ScriptedRandom {
 public:
  static constexpr bool kCopiesDrawApart = true;
  explicit ScriptedRandom(std::vector<double> draws) : draws_(std::move(draws)) {}
  double operator()() {
    EXPECT_LT(next_, draws_.size()) << "more draws than scripted";
    return next_ < draws_.size() ? draws_[next_++] : 0.0;
  }
  void discard(std::uint64_t n) {
    EXPECT_LE(next_ + n, draws_.size()) << "more draws passed over than scripted";
    next_ += n;
  }
  bool allUsed() const { return next_ == draws_.size(); }

 private:
  std::vector<double> draws_;
  std::size_t next_ = 0;
};

using Choose = StateTable::Id (*)(const StateTable&, StateTable::Id, ScriptedRandom&);

TEST(Choice, FollowsTheThresholdAndThePredecessorTest) {
  struct Case {
    std::string_view corpus;
    std::vector<double> draws;
    std::string_view expected;
  };
  // In most corpora 'a' has Prob 40 and two successors with Prob 20 each, 'b' and 'c'.
  const Case cases[] = {
      {"x a b a c", {0.5, 0.9, 0.95}, "b"},  // threshold 20: 18 and 19 stay below
      {"x a b a c", {0.2, 0.5, 0.99}, "b"},  // b taken at 10; 19.8 does not beat 20
      {"x a b a c", {0.1, 0.1, 0.5}, "c"},   // 2 stays below 4; c taken at 10
      {"c a b a c", {0.1, 0.1, 0.5}, "b"},   // c is the predecessor entry's word
      {"b a b a c", {0.2, 0.5, 0.99}, "c"},  // b fails the word test; threshold stays 8
      {"x a b a c", {0.0, 0.0, 0.0}, "b"},   // nothing beats 0: the first successor
      // The predecessor's word is the empty word, or holds a NUL byte, and so is 'b'.
      {" a  a c", {0.2, 0.5, 0.99}, "c"},
      {std::string_view("\0 a \0 a c", 9), {0.2, 0.5, 0.99}, "c"},
      // 'a' is the first entry: 'c', the last entry, must not count as its predecessor.
      {"a b a c b", {0.1, 0.1, 0.9}, "c"},
      // Nor may it count as its own: 'a' follows itself, is taken at 12.5, and 22.5 does
      // not beat 25.
      {"a a b a", {0.1, 0.5, 0.9}, "a"},
      // Ties, in corpora of 8 words, where every percentage and product is exact: a record
      // is taken only strictly above the threshold. 'a' has 25, 'b' and 'c' 12.5 each;
      // the threshold is 6.25, which b's 0.5 * 12.5 only meets, and c's 9.375 beats.
      {"x a b a c y z w", {0.25, 0.5, 0.75}, "c"},
      // 'a' has 37.5, 'b' 12.5 and 'c' 25: b beats 0 and is taken, and c's 0.5 * 25 only
      // meets b's 12.5.
      {"x a b a c a c y", {0.0, 0.5, 0.5}, "b"},
      // A single successor is taken whatever is drawn.
      {"x a b", {0.0, 0.0}, "b"},
      {"x a b", {0.999, 0.999}, "b"},
  };
  for (const Choose choose : {Choose{chooseNextStateByScan<ScriptedRandom>},
                              Choose{chooseNextStateBySkipping<ScriptedRandom>}}) {
    for (const Case& c : cases) {
      const StateTable table = tableOf(c.corpus);
      ScriptedRandom random(c.draws);
      EXPECT_EQ(c.expected, table.word(choose(table, *table.find("a"), random))) << c.corpus;
      EXPECT_TRUE(random.allUsed()) << c.corpus;
    }
  }
}

// The run's generator, with chosen draws forced to 0: a draw of exactly 0 is too rare to
// meet otherwise. Draws are numbered from 0 whether made or passed over.
class ZeroAtRandom {
 public:
  static constexpr bool kCopiesDrawApart = true;
  explicit ZeroAtRandom(std::uint64_t zeroEvery) : zeroEvery_(zeroEvery) {}
  double operator()() {
    const double draw = random_();
    return drawn_++ % zeroEvery_ == 0 ? 0.0 : draw;
  }
  void discard(std::uint64_t n) {
    random_.discard(n);
    drawn_ += n;
  }
  friend bool operator==(const ZeroAtRandom&, const ZeroAtRandom&) = default;

 private:
  Random random_;
  std::uint64_t zeroEvery_;
  std::uint64_t drawn_ = 0;
};

TEST(Choice, SkippingChoosesAsTheScanDoesAndLeavesTheSameDraws) {
  // Each corpus gives its entry 'h' many successor records, in shapes where skipping is
  // hard to get right.
  const auto hub = [](int successors, const std::function<int(int)>& repeats,
                      std::string_view before = "") {
    std::string text(before);
    for (int i = 0; i < successors; ++i) text += "h x" + std::to_string(i) + ' ';
    for (int i = 0; i < successors; ++i) {
      for (int r = 1; r < repeats(i); ++r) text += "h x" + std::to_string(i) + ' ';
    }
    return text + "h";
  };
  struct Case {
    const char* name;
    std::string corpus;
  };
  const Case cases[] = {
      // Increasing along the list: every record can be taken after the one before.
      {"increasing", hub(300, [](int i) { return 1 + i / 4; })},
      {"equal", hub(500, [](int) { return 1; })},
      {"decreasing", hub(300, [](int i) { return 80 - i / 4; })},
      // In the cases above 'h' is the first entry, which has no predecessor. Here its
      // predecessor 'p' is also its most frequent successor.
      {"predecessor among the successors",
       [&hub] {
         std::string text = "p ";
         for (int i = 0; i < 50; ++i) text += "h p ";
         return text + hub(200, [](int i) { return 1 + i % 7; });
       }()},
      {"one record each", hub(1, [](int) { return 1; })},
  };
  for (const Case& c : cases) {
    const StateTable table = tableOf(c.corpus);
    const StateTable::Id h = *table.find("h");
    // A choice makes or passes over a draw for each record and one more. With zeroEvery
    // three times that, every third choice's threshold is 0, and every record above it.
    const std::uint64_t drawsPerChoice = table.successors(h).size() + 1;
    for (const std::uint64_t zeroEvery : {std::uint64_t{1} << 62, 3 * drawsPerChoice}) {
      ZeroAtRandom scanning(zeroEvery);
      // Skipping with a source that is a value, which passes over an entry's draws from
      // where they began, and with the same source by reference, which cannot.
      ZeroAtRandom skipping(zeroEvery);
      ZeroAtRandom skippingByReference(zeroEvery);
      AnyRandom byReference(skippingByReference);
      for (int choice = 0; choice < 3000; ++choice) {
        const StateTable::Id scanned = chooseNextStateByScan(table, h, scanning);
        ASSERT_EQ(scanned, chooseNextStateBySkipping(table, h, skipping))
            << c.name << ", choice " << choice;
        ASSERT_EQ(scanned, chooseNextStateBySkipping(table, h, byReference))
            << c.name << ", by reference, choice " << choice;
        ASSERT_TRUE(scanning == skipping) << c.name << ", choice " << choice;
        ASSERT_TRUE(scanning == skippingByReference)
            << c.name << ", by reference, choice " << choice;
      }
    }
  }
}

}  // namespace
