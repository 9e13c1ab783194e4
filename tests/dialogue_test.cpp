// End-to-end: the built program, run in a temporary directory, with its whole standard
// output compared byte for byte.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "reference_model.hpp"
#include "run_markov.hpp"

namespace {

using namespace std::string_literals;

// The corpus "a b": one progress line, then 'a' leads to 'b', which has no entry.
constexpr std::string_view kTwoWords = "a b";
const std::string kTwoWordsTraining = "\r  - 0\ntotal words computed: 2\n";

struct DialogueCase {
  const char* name;
  std::string input;
  std::string word, answer;
  bool refused;
  std::string text;
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class DialogueTest : public testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueTest, PrintsExactlyTheDialogue) {
  const DialogueCase& c = GetParam();
  Workdir dir;
  dir.write("text.txt", kTwoWords);
  const RunResult run = runMarkov(dir, c.input);
  EXPECT_EQ(dialogue(c.word, c.answer, c.refused, kTwoWordsTraining, c.text), run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DialogueTest,
    testing::Values(
        DialogueCase{"Plain", "a\n2\n", "a", "2", false, "a b" + unknownWords(1)},
        DialogueCase{"Trimmed", "  a \t\n  12  \r\n", "a", "12", false, "a b" + unknownWords(11)},
        DialogueCase{"UnicodeSpace", "\u3000a\u00a0\n\u20053\u2028\n", "a", "3", false,
                     "a b" + unknownWords(2)},
        DialogueCase{"PlusSign", "a\n+5\n", "a", "+5", false, "a b" + unknownWords(4)},
        DialogueCase{"LeadingZeros", "a\n007\n", "a", "007", false, "a b" + unknownWords(6)},
        DialogueCase{"Negative", "a\n-3\n", "a", "-3", false, "a"},
        DialogueCase{"Zero", "a\n0\n", "a", "0", false, "a"},
        DialogueCase{"TrailingText", "a\n12 words\n", "a", "12 words", true, "a"},
        DialogueCase{"Fraction", "a\n1.5\n", "a", "1.5", true, "a"},
        DialogueCase{"LoneSign", "a\n+\n", "a", "+", true, "a"},
        DialogueCase{"Hex", "a\n0x10\n", "a", "0x10", true, "a"},
        DialogueCase{"AboveRange", "a\n9223372036854775808\n", "a", "9223372036854775808", true,
                     "a"},
        DialogueCase{"BelowRange", "a\n-9223372036854775809\n", "a", "-9223372036854775809", true,
                     "a"},
        DialogueCase{"LowestCount", "a\n-0009223372036854775808\n", "a", "-0009223372036854775808",
                     false, "a"},
        DialogueCase{"AboveRangeSigned", "a\n+09223372036854775808\n", "a", "+09223372036854775808",
                     true, "a"},
        DialogueCase{"ManyZeros", "a\n00000000000000000000000000000001\n", "a",
                     "00000000000000000000000000000001", false, "a b"},
        DialogueCase{"EmptyAnswers", "\n\n", "", "", true, ""},
        DialogueCase{"NoInput", "", "", "", true, ""},
        DialogueCase{"NoFinalLineFeed", "a\n1", "a", "1", false, "a b"},
        DialogueCase{"OneLineOnly", "a", "a", "", true, "a"},
        DialogueCase{"InnerSpace", "a b\n2\n", "a b", "2", false, "a b" + unknownWords(2)},
        DialogueCase{"OnlyLastWord", "b\n2\n", "b", "2", false, "b" + unknownWords(2)},
        DialogueCase{"NulInAnswer", "a\0b\n1\n"s, "a\0b"s, "1", false, "a\0b"s + unknownWords(1)},
        DialogueCase{"ExtraLinesIgnored", "a\n1\nmore\n", "a", "1", false, "a b"}),
    [](const testing::TestParamInfo<DialogueCase>& test) { return test.param.name; });

TEST(Dialogue, SampleCorpusGivesTheSameTextWithEveryCompilerAndLibrary) {
  // The README's session: a change to the random source or to the choice shows here.
  Workdir dir;
  dir.write("text.txt", readFile(MARKOV_SOURCE_DIR "/examples/text.txt"));
  const RunResult run = runMarkov(dir, "the\n12\n");
  EXPECT_EQ(dialogue("the", "12", false, reference::trainingOutput(2377),
                     "the end of Harrow Point sits at the end of Harrow Point sits"),
            run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Dialogue, ClosedStdinReadsAsEmptyAnswers) {
  Workdir dir;
  dir.write("text.txt", kTwoWords);
  const RunResult run = runMarkov(dir, "", Stdin::kClosed);
  EXPECT_EQ(dialogue("", "", true, kTwoWordsTraining, ""), run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Dialogue, CorpusBytesPassThroughUntouched) {
  Workdir dir;
  // Line feeds become spaces; carriage returns, tabs, NULs, invalid UTF-8, escapes and
  // format directives stay inside their words.
  dir.write("text.txt", "%s%n \xff\x00\r\n\x1b[1m%d\tx\n"s);
  const RunResult run = runMarkov(dir, "%s%n\n3\n");
  EXPECT_EQ(
      dialogue("%s%n", "3", false, reference::trainingOutput(4), "%s%n \xff\x00\r \x1b[1m%d\tx "s),
      run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Dialogue, EachPromptArrivesBeforeItsAnswerIsRead) {
  Workdir dir;
  dir.write("text.txt", kTwoWords);
  const Child child = startMarkov(dir);
  EXPECT_EQ("entry the first word: ", readUntil(child.output, "entry the first word: "));
  ASSERT_EQ(2, write(child.input, "a\n", 2));
  EXPECT_EQ("first word: a\nhow many words you want on the text?\n",
            readUntil(child.output, "text?\n"));
  ASSERT_EQ(2, write(child.input, "1\n", 2));
  close(child.input);
  const std::string rest = readUntil(child.output, "\x1b[0m\n");
  EXPECT_TRUE(rest.ends_with("\x1b[32;1ma b\x1b[0m\n")) << rest;
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
