// End-to-end: inputs and surroundings that must not hurt the program, and output that
// cannot be written.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

// Whether this process may trace a child of its own, which an emulator or a sandbox can
// forbid.
bool canTrace() {
  const pid_t pid = fork();
  if (pid == 0) _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the traced child `pid`, from its stop at the start, until its first read of
// `corpus` has returned; cuts the file to `size` bytes there, while the child is stopped,
// and lets it run on untraced. Returns what that read returned: -1, with the child left
// traced, when it ended before it or could not be followed.
long long cutAfterFirstRead(int pid, const fs::path& corpus, std::uintmax_t size) {
  const fs::path target = fs::canonical(corpus);
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  int status = 0;
  waitpid(pid, &status, 0);  // the stop after its start
  // A wrapper may start the program with an exec of its own: a stop of the trace's, not a
  // signal for the child.
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  if (!WIFSTOPPED(status) || ptrace(PTRACE_SETOPTIONS, pid, nullptr, options) != 0) return -1;
  bool reading = false;  // stopped in a read of the corpus
  int sent = 0;          // a signal that the child was sent, passed on as it resumes
  while (ptrace(PTRACE_SYSCALL, pid, nullptr, sent) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFSTOPPED(status)) {
    sent = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      if (status >> 16 == 0) sent = WSTOPSIG(status);  // not an event of the trace
      continue;
    }
    __ptrace_syscall_info call{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0) return -1;
    if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
      std::error_code error;
      reading = call.entry.nr == SYS_read &&
                fs::read_symlink(fds / std::to_string(call.entry.args[0]), error) == target;
    } else if (call.op == PTRACE_SYSCALL_INFO_EXIT && reading) {
      fs::resize_file(corpus, size);
      ptrace(PTRACE_DETACH, pid, nullptr, 0);
      return call.exit.rval;
    }
  }
  return -1;
}

TEST(Inputs, CorpusCutWhileReadIsUsedAsFarAsRead) {
  if (!canTrace()) GTEST_SKIP() << "the run cannot be stopped mid-read: no ptrace here";
  // 4 MB of distinct words, more than one read takes: the size the program finds as it
  // opens the file is that of the whole, and the file is cut short as its first read
  // returns, to less than that read. Each word has one successor, the next, so a walk from
  // the first word spells out the corpus as it was read, then sticks.
  constexpr int kWords = 500'000;
  std::string text;
  for (int i = 0; i < kWords; ++i) {
    char word[9];
    std::snprintf(word, sizeof word, "%07d ", i);
    text += word;
  }
  constexpr std::uintmax_t kCutSize = 7;  // "0000000"
  Workdir dir;
  dir.write("text.txt", text);
  const int pid = startTracedRun(dir, "0000000\n" + std::to_string(kWords) + "\n");
  const long long read = cutAfterFirstRead(pid, dir.path() / "text.txt", kCutSize);
  if (read < 0) kill(pid, SIGKILL);
  const RunResult run = finishRun(dir, pid);
  ASSERT_GT(read, 0) << "the run was never seen reading its corpus; it ended with status "
                     << run.status << ", saying: " << run.err;
  ASSERT_GT(read, static_cast<long long>(kCutSize));
  ASSERT_LT(read, static_cast<long long>(text.size())) << "one read took the whole corpus";
  // What that read returned is the corpus, every byte of it, and nothing else.
  const std::string used = text.substr(0, static_cast<std::size_t>(read));
  const auto words = static_cast<int>(std::count(used.begin(), used.end(), ' ')) + 1;
  const std::string expected =
      dialogue("0000000", std::to_string(kWords), false, reference::trainingOutput(words),
               used + unknownWords(kWords - (words - 1)));
  EXPECT_TRUE(run.out == expected) << "read " << read << " bytes; the output is " << run.out.size()
                                   << " bytes, expected " << expected.size();
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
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
  // Not under the sanitizers, nor under a wrapper, which the limit would bind too: the
  // output is checked there, and then the test says what it left unchecked.
  const bool limited = kMemoryCanBeLimited && !runsUnderWrapper();
  const std::size_t limit = limited ? std::size_t{32} << 20 : 0;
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
  if (!limited) {
    GTEST_SKIP() << "run without its memory limit, "
                 << (kMemoryCanBeLimited ? "which would bind the wrapper too"
                                         : "as the sanitizers need all the address space");
  }
}

TEST(Inputs, HugeAnswerLineIsEchoedWhole) {
  Workdir dir;
  dir.write("text.txt", "a b");
  const std::string word = "x\0y"s.append(10'000'000, 'x');
  const std::string expected =
      dialogue(word, "1", false, "\r  - 0\ntotal words computed: 2\n", word + unknownWords(1));
  EXPECT_EQ(expected, runMarkov(dir, word + "\n1\n").out);
  // From a pipe, which is read a byte at a time until the line is long.
  dir.write("answers", word + "\n1\n");
  const std::string command =
      "cd '" + dir.path().string() + "' && cat answers | " + markovShellCommand() + " >stdout";
  EXPECT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ(expected, readFile(dir.path() / "stdout"));
}

// Reads and drops `limit` bytes from `fd`.
void readAndDrop(int fd, std::size_t limit) {
  char buffer[65536];
  for (std::size_t got = 0; got < limit;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
}

// The peak resident memory of the running process `pid`, in KiB, or -1. It is the
// process's own since it started its program: a child's maximum resident size in its
// rusage also counts the memory of the process it was forked from, which would make the
// figure depend on what the tests before this one left in that process.
long peakKibOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(Inputs, EndlessCountStreamsInFlatMemoryUntilTheReaderGoes) {
  Workdir dir;
  dir.write("text.txt", "a b a");  // a -> b -> a -> ...: every word has a successor
  const Child child = startMarkov(dir);
  ASSERT_EQ(22, write(child.input, "a\n1000000000000000000\n", 22));
  close(child.input);
  // The peak once the text flows, and again 32 MiB of text later, while it runs: memory
  // that grew with the words written would have grown by as much.
  readAndDrop(child.output, std::size_t{1} << 20);
  const long flowingKib = peakKibOf(child.pid);
  if (!runsUnderWrapper()) readAndDrop(child.output, std::size_t{32} << 20);
  const long laterKib = peakKibOf(child.pid);
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGPIPE, WTERMSIG(status));
  if (runsUnderWrapper()) GTEST_SKIP() << "the peak memory would be the wrapper's";
  ASSERT_GT(flowingKib, 0);
  EXPECT_LT(laterKib - flowingKib, 8 * 1024) << "KiB more after 32 MiB of text";
  // Sanitizer builds reserve much more up front, so this bound is loose.
  EXPECT_LT(laterKib, 64 * 1024) << "peak KiB";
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
