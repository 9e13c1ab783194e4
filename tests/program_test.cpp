// End-to-end: the built program, run in a temporary directory, with its whole standard
// output compared byte for byte.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "reference_model.hpp"
#include "run_markov.hpp"

namespace {

using namespace std::string_literals;

// The corpus "a b": one progress line, then 'a' leads to 'b', which has no entry.
constexpr std::string_view kTwoWords = "a b";
const std::string kTwoWordsTraining = "\r  - 0\ntotal words computed: 2\n";

TEST(Program, PrintsExactlyTheDialogue) {
  // The answers' grammar is tested in process (dialogue_test.cpp); this is the program.
  Workdir dir;
  dir.write("text.txt", kTwoWords);
  const RunResult run = runMarkov(dir, "  a \t\n  12  \r\n");
  EXPECT_EQ(dialogue("a", "12", false, kTwoWordsTraining, "a b" + unknownWords(11)), run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
}

TEST(Program, RunsOneAfterAnotherShareAFileOrAPipeOfAnswers) {
  // `{ markov; markov; } < answers`, and the same from a pipe: the first run takes only its
  // two answers, so the second reads the next two.
  Workdir dir;
  dir.write("text.txt", kTwoWords);
  dir.write("answers", "a\n1\nb\n2\n");
  const std::string markov = markovShellCommand();
  // `&&` rather than `;`, so that the status is the first run's when it fails.
  const std::string runs = "{ " + markov + " && " + markov + "; }";
  for (const std::string& fed : {runs + " <answers", "cat answers | " + runs}) {
    SCOPED_TRACE(fed);
    const std::string command = "cd '" + dir.path().string() + "' && " + fed + " >stdout 2>stderr";
    EXPECT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ(dialogue("a", "1", false, kTwoWordsTraining, "a b") +
                  dialogue("b", "2", false, kTwoWordsTraining, "b" + unknownWords(2)),
              readFile(dir.path() / "stdout"));
    EXPECT_EQ("", readFile(dir.path() / "stderr"));
  }
}

TEST(Program, SampleCorpusGivesTheSameTextWithEveryCompilerAndLibrary) {
  // The README's session: a change to the random source or to the choice shows here.
  Workdir dir;
  dir.write("text.txt", readFile(MARKOV_SOURCE_DIR "/examples/text.txt"));
  const RunResult run = runMarkov(dir, "the\n12\n");
  EXPECT_EQ(dialogue("the", "12", false, reference::trainingOutput(2377),
                     "the end of Harrow Point sits at the end of Harrow Point sits"),
            run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Program, ClosedStdinReadsAsEmptyAnswers) {
  Workdir dir;
  dir.write("text.txt", kTwoWords);
  const RunResult run = runMarkov(dir, "", Stdin::kClosed);
  EXPECT_EQ(dialogue("", "", true, kTwoWordsTraining, ""), run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Program, CorpusBytesPassThroughUntouched) {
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

TEST(Program, EachPromptArrivesBeforeItsAnswerIsRead) {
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
