// The model against its rules: training's table and lines, the next word, and the
// generated text. The choice itself is tested in choice_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "markov_for_tests.hpp"
#include "model/block.hpp"
#include "model/pipeline.hpp"
#include "model/table_builder.hpp"
#include "model/words.hpp"
#include "random.hpp"
#include "reference_model.hpp"

namespace {

// A sink that collects everything written into `bytes`.
Output::Sink appendTo(std::string& bytes) {
  return [&bytes](std::string_view chunk) { bytes += chunk; };
}

struct Trained {
  StateTable table;
  States states;  // the table spelt out
  std::string output;
};

Trained trainOn(std::string_view text) {
  Trained trained;
  Output out(appendTo(trained.output));
  trained.table = Markov().train(text, out);
  trained.states = trained.table.states();
  return trained;
}

TEST(Train, EmptyTextHasOneWordAndNoEntries) {
  const Trained trained = trainOn("");
  EXPECT_TRUE(trained.states.empty());
  EXPECT_EQ("\ntotal words computed: 1\n", trained.output);
  EXPECT_TRUE(trainOn("a").states.empty());
}

TEST(Train, TrailingSpaceMakesAnEmptyLastWord) {
  const Trained trained = trainOn("a ");
  ASSERT_EQ(1u, trained.states.size());
  const State& a = trained.states[0];
  EXPECT_EQ("a", a.Word);
  EXPECT_EQ(1, a.Count);
  EXPECT_EQ(50, a.Prob);
  ASSERT_EQ(1u, a.NextStates.size());
  EXPECT_EQ("", a.NextStates[0].Word);
  EXPECT_EQ(1, a.NextStates[0].Count);
  EXPECT_EQ(50, a.NextStates[0].Prob);
  EXPECT_EQ("\r  - 0\ntotal words computed: 2\n", trained.output);
}

TEST(Train, CountsEveryPositionButTheLast) {
  const Trained trained = trainOn("a b a b");
  ASSERT_EQ(2u, trained.states.size());
  const State& a = trained.states[0];
  const State& b = trained.states[1];
  EXPECT_EQ(2, a.Count);
  EXPECT_EQ(50, a.Prob);
  ASSERT_EQ(1u, a.NextStates.size());
  EXPECT_EQ("b", a.NextStates[0].Word);
  EXPECT_EQ(2, a.NextStates[0].Count);
  EXPECT_EQ(1, b.Count);
  EXPECT_EQ(25, b.Prob);
  ASSERT_EQ(1u, b.NextStates.size());
  EXPECT_EQ(25, b.NextStates[0].Prob);
  EXPECT_EQ(reference::trainingOutput(4), trained.output);
}

TEST(Train, KeepsFirstOccurrenceOrder) {
  const States states = trainOn("x a b a c d").states;
  ASSERT_EQ(4u, states.size());
  EXPECT_EQ("x", states[0].Word);
  EXPECT_EQ("a", states[1].Word);
  EXPECT_EQ("b", states[2].Word);
  EXPECT_EQ("c", states[3].Word);  // d stands only last
  ASSERT_EQ(2u, states[1].NextStates.size());
  EXPECT_EQ("b", states[1].NextStates[0].Word);
  EXPECT_EQ("c", states[1].NextStates[1].Word);
}

TEST(Train, EmptyWordsAndBytesAreWordsLikeAnyOther) {
  using namespace std::string_literals;
  const std::string text = "a  \xff\x00%s%n b\r a \x1b[0m"s;
  const Trained trained = trainOn(text);
  EXPECT_EQ("", reference::firstDifference(reference::table(textToWords(text)), trained.states));
  EXPECT_EQ("", trained.states[1].Word);
  EXPECT_EQ("\xff\x00%s%n"s, trained.states[2].Word);
}

// A corpus large enough to grow every index many times, with a skewed vocabulary so that
// some entries collect hundreds of successors and many words stay rare. Each word is
// `prefix` and a number.
std::string skewedCorpus(int words, int vocabulary, std::uint64_t seed,
                         std::string_view prefix = "w") {
  Random random(seed);
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += (i % 13 == 0) ? "  " : " ";
    const double u = random();
    text += prefix;
    text += std::to_string(static_cast<int>(u * u * u * vocabulary));
  }
  return text;
}

TEST(Train, MatchesThePlainScanningBuild) {
  struct Case {
    int words, vocabulary;
    std::string prefix;
  };
  const Case cases[] = {
      {20000, 3000, "w"},
      {3000, 5, "w"},
      // Words past the 15 bytes that an index slot holds whole, all alike in their first
      // 16 or 40 bytes, so that only a comparison of the whole word tells them apart.
      {20000, 3000, std::string(14, 'p')},
      {20000, 3000, std::string(40, 'p')},
      // Words longer than most pieces of text below, which each stay open across pieces.
      {200, 3, std::string(5000, 'p')},
  };
  for (const Case& c : cases) {
    const std::string text =
        skewedCorpus(c.words, c.vocabulary, static_cast<std::uint64_t>(c.words), c.prefix);
    const Trained trained = trainOn(text);
    EXPECT_EQ("", reference::firstDifference(reference::table(textToWords(text)), trained.states))
        << c.prefix;

    std::string viaWordList;
    Output out(appendTo(viaWordList));
    EXPECT_EQ("", reference::firstDifference(trained.states,
                                             calcMarkovStates(textToWords(text), out).states()));
    EXPECT_EQ(trained.output, viaWordList);

    // Read in pieces, as a file is: words cut by the end of a piece, pieces with no space at
    // all, and rooms larger than what is read into them.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}, text.size()}) {
      std::string taken;
      Output takenOut(appendTo(taken));
      CorpusText pieces;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        const std::size_t n = std::min(piece, text.size() - at);
        std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), n,
                    pieces.room(piece + 3).data());
        pieces.append(n);
      }
      EXPECT_EQ(text.size(), pieces.size());
      EXPECT_EQ("", reference::firstDifference(
                        trained.states, Markov().train(std::move(pieces), takenOut)->states()))
          << c.prefix << " in pieces of " << piece;
      EXPECT_EQ(trained.output, taken);
      EXPECT_EQ(0u, pieces.size());
    }
  }
}

// The pass looks words up a fixed number of words after it fetched their slots, and stores
// their ids in batches; the sort fetches ahead by a stretch of the pipeline: texts sized at
// each of them, one less and one more.
TEST(Train, MatchesThePlainScanningBuildAtEveryBatchAndStretchBoundary) {
  constexpr int kBatch = static_cast<int>(TableBuilder::kBatch);
  constexpr int kAhead = static_cast<int>(TableBuilder::kAhead);
  constexpr int kDistance = static_cast<int>(kStageDistance);  // the same number, as an int
  for (const int size : {1, 2, kDistance, 2 * kDistance, kAhead, kAhead + kDistance, kBatch,
                         2 * kBatch, 3 * kBatch + kDistance}) {
    for (const int words : {size - 1, size, size + 1, size + 2}) {
      if (words < 1) continue;
      // Few distinct words, so that entries repeat within a stretch, and many, so that
      // new ones come in every block.
      for (const int vocabulary : {3, 5000}) {
        Random random(static_cast<std::uint64_t>(words));
        std::string text;
        for (int i = 0; i < words; ++i) {
          const double u = random();
          const int word = static_cast<int>(u * u * u * vocabulary);
          if (i > 0) text += ' ';
          if (word > 0) text += 'w' + std::to_string(word);  // 0 is the empty word
        }
        ASSERT_EQ(static_cast<std::size_t>(words), textToWords(text).size());
        const Trained trained = trainOn(text);
        EXPECT_EQ("",
                  reference::firstDifference(reference::table(textToWords(text)), trained.states))
            << words << " words over " << vocabulary;
        EXPECT_EQ(reference::trainingOutput(words), trained.output) << words << " words";
      }
    }
  }
}

TEST(Train, WritesEveryProgressLineInOrder) {
  // The larger have runs of the same line long enough to go out as whole blocks of 2048
  // lines; about 204'800 words make runs of 2047, 2048 and 2049 lines.
  for (const int words : {100, 1000, 4321, 204'799, 204'800, 204'801, 400'000}) {
    std::string text = "w";
    for (int i = 1; i < words; ++i) text += i % 7 == 0 ? " x" : " w";
    EXPECT_EQ(reference::trainingOutput(words), trainOn(text).output) << words << " words";
  }
}

TEST(StateTable, SpellsOutEveryCountFromItsPercentage) {
  // The counts of successor records are not stored but recovered from their percentages.
  for (const std::int64_t total : {std::int64_t{2}, std::int64_t{100}, std::int64_t{999'983},
                                   std::int64_t{1} << 40, (std::int64_t{1} << 48) + 12345}) {
    for (std::int64_t count = 1; count <= total && count < 100'000; ++count) {
      ASSERT_EQ(count, countOf(percentOf(count, total), total)) << count << " of " << total;
    }
    for (const std::int64_t count : {total / 3 + 1, total / 2 + 1, total - 1}) {
      ASSERT_EQ(count, countOf(percentOf(count, total), total)) << count << " of " << total;
    }
  }
}

TEST(StateTable, NamesTheLastWordWithoutAnEntryByAnIdPastTheEntries) {
  const StateTable table = trainOn("a b c").table;
  ASSERT_EQ(2u, table.size());                         // so the last word's id is 2
  const StateTable::Id last = table.successors(1)[0];  // what followed 'b'
  EXPECT_EQ(table.lastWordId(), last);
  EXPECT_EQ("c", table.word(last));
  EXPECT_FALSE(table.find("c"));
  EXPECT_EQ(1u, table.find("b"));
}

TEST(GetNextMarkovState, FindsTheEntryAndDrawsNothingForAWordWithout) {
  const StateTable states = trainOn("a b c").table;
  Random random;
  EXPECT_EQ("c", getNextMarkovState(states, "b", random));  // a single successor
  Random drawnFrom;
  EXPECT_FALSE(random == drawnFrom);
  drawnFrom = random;
  EXPECT_EQ(kUnknownWord, getNextMarkovState(states, "c", random));  // only last: no entry
  EXPECT_EQ(kUnknownWord, getNextMarkovState(states, "a b", random));
  EXPECT_EQ(kUnknownWord, getNextMarkovState(StateTable(), "a", random));
  EXPECT_TRUE(random == drawnFrom);
}

TEST(GenerateText, JoinsTheStartingWordAndTheChosenWords) {
  const std::string unknown(kUnknownWord);
  struct Case {
    std::string_view corpus, initWord;
    std::int64_t count;
    std::string expected;
  };
  const Case cases[] = {
      {"a b c", "b", 0, "b"},
      {"a b c", "b", -5, "b"},
      {"a b c", "", 0, ""},
      {"a b c", "b", 3, "b c " + unknown + " " + unknown},
      {"a b c", "c", 2, "c " + unknown + " " + unknown},
      {"", "a", 1, "a " + unknown},
      {"a  b", "a", 3, "a  b " + unknown},  // the empty word is a word
  };
  for (const Case& c : cases) {
    const StateTable states = trainOn(c.corpus).table;
    Random random;
    EXPECT_EQ(c.expected, Markov().generateText(states, c.initWord, c.count, random))
        << c.corpus << " from '" << c.initWord << "'";
  }
}

TEST(GenerateText, GivesTheReferenceWalksText) {
  // Entries of hundreds of successors, so that most choices skip records, and the run's
  // own generator, so that they move it on by its jumps.
  const Trained trained = trainOn(skewedCorpus(20000, 3000, 7));
  for (const std::string_view initWord : {"w0", "w1", "w17", "w2999"}) {
    Random random;
    Random reference;
    EXPECT_EQ(reference::walk(trained.states, initWord, 3000, reference),
              Markov().generateText(trained.table, initWord, 3000, random))
        << "from " << initWord;
    EXPECT_TRUE(random == reference) << "from " << initWord;
  }
}

TEST(WriteText, StreamsTheSameTextAsGenerateText) {
  const StateTable states = trainOn(skewedCorpus(5000, 300, 3)).table;
  Random first;
  Random second;
  std::string streamed;
  Output out(appendTo(streamed), 64);
  Markov().writeText(states, "w1", 3000, first, out);
  out.flush();
  EXPECT_EQ(Markov().generateText(states, "w1", 3000, second), streamed);
}

// A chosen word leads to its entry by its id, never by a search of the table: here a walk
// that looked each word up among the 2^21 entries before the two it runs between would
// compare some 10^13 words, four hours of work (measured on 2000 of its steps), where
// going by id takes a moment.
TEST(WriteText, GoesFromEachWordToItsEntryWithoutSearchingTheTable) {
  constexpr int kEntriesBefore = 1 << 21;
  constexpr std::int64_t kCount = 4'000'000;
  // Words of one length, so that telling two apart takes a comparison of their bytes.
  std::string text;
  for (int i = 0; i < kEntriesBefore; ++i) text += std::to_string(10'000'000 + i) + ' ';
  text += "19999998 19999999 19999998";  // the last entries, each the other's one successor
  Output quiet([](std::string_view) {});
  const StateTable states = Markov().train(text, quiet);

  // The text is the first word, then the two in turn.
  constexpr std::string_view kFirst = "19999998";
  constexpr std::string_view kTurn = " 19999999 19999998";
  std::size_t written = 0;
  std::size_t wrong = 0;  // bytes unlike the text's
  Output out([&](std::string_view chunk) {
    for (const char byte : chunk) {
      const std::size_t at = written++;
      wrong +=
          byte != (at < kFirst.size() ? kFirst[at] : kTurn[(at - kFirst.size()) % kTurn.size()]);
    }
  });
  Random random;
  Markov().writeText(states, kFirst, kCount, random, out);
  out.flush();
  EXPECT_EQ(kFirst.size() + kCount / 2 * kTurn.size(), written);
  EXPECT_EQ(0u, wrong);
}

}  // namespace
