// End-to-end: inputs and surroundings that must not hurt the program, and output that
// cannot be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "reference_model.hpp"
#include "run_markov.hpp"

namespace {

namespace fs = std::filesystem;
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
    if (corpus == Corpus::kDirectory) fs::create_directory(dir.path() / "text.txt");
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

// How long a run may take to start and open its corpus, under valgrind too.
constexpr auto kStartLimit = std::chrono::seconds(60);

// Opens the write end of the pipe `fifo` once the child `pid` has opened the read end;
// -1 when the child ends, or kStartLimit passes, before it does.
int openWhenOpenedToRead(const fs::path& fifo, int pid) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!hasEnded(pid) && std::chrono::steady_clock::now() < deadline) {
    // Without a reader, a non-blocking open fails at once where a blocking one would wait.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

void writeAll(int fd, std::string_view bytes) {
  EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
}

TEST(Inputs, CorpusFromAPipeIsReadToItsEnd) {
  // A pipe has no size to read up front and delivers its text in pieces, like a file
  // that grows while it is read.
  Workdir dir;
  const fs::path fifo = dir.path() / "text.txt";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const int pid = startRun(dir, "a\n2\n");
  const int pipe = openWhenOpenedToRead(fifo, pid);
  if (pipe >= 0) {
    writeAll(pipe, "a b");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeAll(pipe, " c");
    close(pipe);
  } else {
    kill(pid, SIGKILL);
  }
  const RunResult run = finishRun(dir, pid);
  ASSERT_GE(pipe, 0) << "the run never opened its corpus; it ended with status " << run.status
                     << ", saying: " << run.err;
  EXPECT_EQ(dialogue("a", "2", false, reference::trainingOutput(3), "a b c"), run.out);
  EXPECT_EQ(0, run.status);
}

// The file position of the descriptor that `fdinfo` describes; -1 once it is closed.
long long filePosition(const fs::path& fdinfo) {
  std::ifstream in(fdinfo);
  std::string key;
  long long position = -1;
  return in >> key >> position && key == "pos:" ? position : -1;
}

// Cuts `corpus` to `size` bytes while the child `pid` reads it: once it has read some of
// the file and not all. False, with the file left whole, when the read ends or the child
// does, or kStartLimit passes, before that can be seen.
bool cutWhileRead(int pid, const fs::path& corpus, std::uintmax_t size) {
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  const fs::path target = fs::canonical(corpus);
  const std::uintmax_t whole = fs::file_size(corpus);
  const fs::path proc = "/proc/" + std::to_string(pid);
  // The program opens its corpus once both answers are read.
  fs::path fdinfo;
  while (fdinfo.empty()) {
    if (hasEnded(pid) || std::chrono::steady_clock::now() > deadline) return false;
    std::error_code error;
    for (fs::directory_iterator fd(proc / "fd", error), end; !error && fd != end;
         fd.increment(error)) {
      if (fs::read_symlink(fd->path(), error) == target) {
        fdinfo = proc / "fdinfo" / fd->path().filename();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // Then its position in the file, without a pause: the whole read takes milliseconds.
  while (std::chrono::steady_clock::now() < deadline) {
    const long long position = filePosition(fdinfo);
    if (position < 0 || static_cast<std::uintmax_t>(position) >= whole) return false;
    if (position > 0) {
      fs::resize_file(corpus, size);
      return true;
    }
  }
  return false;
}

// The count of words that a run says it trained on.
long long wordsComputed(const std::string& out) {
  const std::string_view label = "total words computed: ";
  const std::size_t at = out.find(label);
  return at == std::string::npos ? -1 : std::stoll(out.substr(at + label.size(), 20));
}

TEST(Inputs, CorpusCutWhileReadIsUsedAsFarAsRead) {
  // 40 MB, read in 1 MiB pieces. "a b " n times is 2n + 1 words, the last one empty.
  constexpr long long kPairs = 10'000'000;
  std::string text;
  for (long long i = 0; i < kPairs; ++i) text += "a b ";
  constexpr std::uintmax_t kCutSize = 7;  // "a b a b"
  constexpr long long kCutWords = 4;
  constexpr long long kWholeWords = 2 * kPairs + 1;
  constexpr int kAttempts = 5;
  RunResult run;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Workdir dir;
    dir.write("text.txt", text);
    const int pid = startRun(dir, "a\n2\n");
    const bool cut = cutWhileRead(pid, dir.path() / "text.txt", kCutSize);
    if (!cut) kill(pid, SIGKILL);  // the rest of a run that was not cut tests nothing
    run = finishRun(dir, pid);
    // Missed: the read got to the end before the cut.
    if (!cut || (run.status == 0 && wordsComputed(run.out) == kWholeWords)) continue;
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    const long long words = wordsComputed(run.out);
    EXPECT_GT(words, kCutWords) << "what was read before the cut was lost";
    EXPECT_LT(words, kWholeWords);
    // However much was read before the cut, it is a run of 'a b' pairs.
    EXPECT_TRUE(run.out.ends_with("\x1b[32;1ma b a\x1b[0m\n"))
        << run.out.substr(run.out.size() - std::min<std::size_t>(run.out.size(), 100));
    return;
  }
  FAIL() << "no run was caught in the middle of its read in " << kAttempts
         << " attempts; the last ended with status " << run.status << ", saying: " << run.err;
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
  // (Not under the sanitizers, nor under a wrapper, which the limit would bind too.)
  const std::size_t limit = kMemoryCanBeLimited && !runsUnderWrapper() ? std::size_t{32} << 20 : 0;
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
  if (limit == 0)
    GTEST_SKIP() << "trained without the memory limit, which would bind the "
                    "sanitizers' reservations or the wrapper too";
}

TEST(Inputs, HugeAnswerLineIsEchoedWhole) {
  Workdir dir;
  dir.write("text.txt", "a b");
  const std::string word = "x\0y"s.append(10'000'000, 'x');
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
  if (runsUnderWrapper()) GTEST_SKIP() << "the peak would be the wrapper's";
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "peak KiB";
}

TEST(OutOfMemory, EndsTheRunWithStatusOneWhereverItStrikes) {
  if (!kMemoryCanBeLimited) GTEST_SKIP() << "the sanitizers need all the address space";
  if (runsUnderWrapper()) GTEST_SKIP() << "the limit would bind the wrapper too";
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
