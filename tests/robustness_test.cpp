// End-to-end: inputs and surroundings that must not hurt the program, and output that
// cannot be written.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "reference_model.hpp"
#include "run_markov.hpp"

namespace {

using namespace std::string_literals;

const std::string kEmptyModel = "\ntotal words computed: 1\n";

TEST(WriteFailure, IsReportedOnceWithStatusOne) {
  const std::pair<Stdout, std::string> cases[] = {
      {Stdout::kFull, "markov: write error: No space left on device\n"},
      {Stdout::kClosed, "markov: write error: Bad file descriptor\n"},
  };
  for (const auto& [output, message] : cases) {
    Workdir dir;
    dir.write("text.txt", "a b");
    const RunResult run = runMarkov(dir, "a\n2\n", Stdin::kFile, output);
    EXPECT_EQ(message, run.err);
    EXPECT_EQ(1, run.status);
  }
}

TEST(Inputs, CorpusThatCannotBeReadIsSaidAndGivesAnEmptyModel) {
  enum class Corpus { kMissing, kDirectory, kEmpty };
  const std::pair<Corpus, std::string> cases[] = {
      {Corpus::kMissing, "markov: text.txt: No such file or directory (the model is empty)\n"},
      {Corpus::kDirectory, "markov: text.txt: Is a directory (the model is empty)\n"},
      {Corpus::kEmpty, ""},  // an empty corpus is no error
  };
  for (const auto& [corpus, message] : cases) {
    Workdir dir;
    if (corpus == Corpus::kDirectory) std::filesystem::create_directory(dir.path() / "text.txt");
    if (corpus == Corpus::kEmpty) dir.write("text.txt", "");
    const RunResult run = runMarkov(dir, "a\n1\n");
    EXPECT_EQ(dialogue("a", "1", false, kEmptyModel, "a" + unknownWords(1)), run.out);
    EXPECT_EQ(message, run.err);
    EXPECT_EQ(0, run.status);
  }
}

TEST(Inputs, StdinThatIsADirectoryReadsAsEmptyAnswers) {
  Workdir dir;
  dir.write("text.txt", "a b");
  const RunResult run = runMarkov(dir, "", Stdin::kDirectory);
  EXPECT_EQ(dialogue("", "", true, "\r  - 0\ntotal words computed: 2\n", ""), run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Inputs, CorpusFromAPipeIsReadToItsEnd) {
  // A pipe has no size to read up front and delivers its text in pieces, like a file
  // that grows while it is read.
  Workdir dir;
  const std::filesystem::path fifo = dir.path() / "text.txt";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::thread writer([&fifo] {
    FILE* pipe = std::fopen(fifo.c_str(), "w");
    std::fputs("a b", pipe);
    std::fflush(pipe);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::fputs(" c", pipe);
    std::fclose(pipe);
  });
  const RunResult run = runMarkov(dir, "a\n2\n");
  writer.join();
  EXPECT_EQ(dialogue("a", "2", false, reference::trainingOutput(3), "a b c"), run.out);
}

TEST(Inputs, CorpusCutWhileReadIsUsedAsFarAsRead) {
  Workdir dir;
  std::string text;
  for (int i = 0; i < 10'000'000; ++i) text += "a b ";
  dir.write("text.txt", text);
  const std::filesystem::path corpus = dir.path() / "text.txt";
  std::thread cutter([&corpus] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::filesystem::resize_file(corpus, 7);
  });
  const RunResult run = runMarkov(dir, "a\n2\n");
  cutter.join();
  // However much was read before the cut, it is a run of 'a b' pairs.
  EXPECT_EQ(0, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_TRUE(run.out.ends_with("\x1b[32;1ma b a\x1b[0m\n"))
      << run.out.substr(run.out.size() - 100);
}

TEST(Inputs, SingleHugeWordIsOneWord) {
  Workdir dir;
  const std::string word(50'000'000, 'w');
  dir.write("text.txt", word);
  const RunResult run = runMarkov(dir, "w\n2\n");
  EXPECT_EQ(dialogue("w", "2", false, kEmptyModel, "w" + unknownWords(2)), run.out);
}

// Whether the program's memory can be limited: the sanitizers reserve terabytes of address
// space up front, so that it cannot be limited under them.
constexpr bool kMemoryCanBeLimited =
#if defined(__SANITIZE_ADDRESS__)
    false;
#elif defined(__has_feature)
    !__has_feature(address_sanitizer);
#else
    true;
#endif

TEST(Inputs, MillionSpacesAreEmptyWordsWithOneEntry) {
  Workdir dir;
  dir.write("text.txt", std::string(1'000'000, ' '));
  // What a run reserves grows with its distinct words and pairs, here one of each, not
  // with the corpus's length: room for a million words' lists would not fit in this limit.
  const std::size_t limit = kMemoryCanBeLimited ? std::size_t{32} << 20 : 0;
  const RunResult run = runMarkov(dir, "\n3\n", Stdin::kFile, Stdout::kFile, limit);
  ASSERT_EQ(0, run.status);
  // The empty word is followed only by itself: three more empty words, three spaces.
  EXPECT_TRUE(
      run.out.ends_with("\ntotal words computed: 1000001\ngenerating text\n\ngenerated "
                        "text\n\x1b[32;1m   \x1b[0m\n"));
  std::size_t progressWrites = 0;
  for (std::size_t at = 0; (at = run.out.find("\r ", at)) != std::string::npos; ++at)
    ++progressWrites;
  EXPECT_EQ(1'000'000u, progressWrites);
}

TEST(Inputs, HugeAnswerLineIsEchoedWhole) {
  Workdir dir;
  dir.write("text.txt", "a b");
  const std::string word = "x\0y"s + std::string(10'000'000, 'x');
  const RunResult run = runMarkov(dir, word + "\n1\n");
  EXPECT_EQ(
      dialogue(word, "1", false, "\r  - 0\ntotal words computed: 2\n", word + unknownWords(1)),
      run.out);
}

// Reads and drops `limit` bytes from `fd`, then closes it.
void readThenClose(int fd, std::size_t limit) {
  char buffer[65536];
  for (std::size_t got = 0; got < limit;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
}

TEST(Inputs, EndlessCountStreamsInFlatMemoryUntilTheReaderGoes) {
  Workdir dir;
  dir.write("text.txt", "a b a");  // a -> b -> a -> ...: every word has a successor
  const Child child = startMarkov(dir);
  ASSERT_EQ(22, write(child.input, "a\n1000000000000000000\n", 22));
  close(child.input);
  readThenClose(child.output, 1 << 20);
  int status = 0;
  rusage usage{};
  wait4(child.pid, &status, 0, &usage);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGPIPE, WTERMSIG(status));
  // Sanitizer builds reserve much more up front, so the bound is loose.
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak KiB";
}

TEST(OutOfMemory, EndsTheRunWithStatusOneWhereverItStrikes) {
  if (!kMemoryCanBeLimited) GTEST_SKIP() << "the sanitizers need all the address space";
  constexpr std::size_t kLimit = std::size_t{128} << 20;
  const std::string tooLarge(std::size_t{192} << 20, ' ');
  struct Case {
    const char* name;
    std::string corpus, input;
  };
  // Each input runs fine with memory enough: the first answers are 'a' and 3.
  const Case cases[] = {
      {"first answer", "a b a c", "a" + tooLarge + "\n3\n"},
      {"second answer", "a b a c", "a\n" + tooLarge + "3\n"},
      {"corpus", "a b a c" + tooLarge, "a\n3\n"},
  };
  for (const Case& c : cases) {
    Workdir dir;
    dir.write("text.txt", c.corpus);
    const RunResult run = runMarkov(dir, c.input, Stdin::kFile, Stdout::kFile, kLimit);
    EXPECT_EQ("markov: out of memory\n", run.err) << c.name;
    EXPECT_EQ(1, run.status) << c.name;
  }
}

}  // namespace
