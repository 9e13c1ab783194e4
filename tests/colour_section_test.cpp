// End-to-end: a signal that ends the program while the generated text is written leaves
// the colour reset, and so does one that stops it on a terminal; into a pipe a stop and
// continue add nothing to the output.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "run_markov.hpp"

namespace {

constexpr std::string_view kColourOn = "\x1b[32;1m";
constexpr std::string_view kColourOff = "\x1b[0m";
// 'a' and 'b' follow each other: the text is the same every run, and goes on as long as
// asked.
constexpr std::string_view kCorpus = "a b a";

// Starts a run of the answers `answers` on kCorpus, and returns once the colour has been
// switched on.
Child startText(const Workdir& dir, std::string_view answers, std::string& got,
                ChildStdout out = ChildStdout::kPipe) {
  dir.write("text.txt", kCorpus);
  const Child child = startMarkov(dir, out);
  EXPECT_EQ(static_cast<ssize_t>(answers.size()),
            write(child.input, answers.data(), answers.size()));
  close(child.input);
  got = readUntil(child.output, kColourOn);
  return child;
}

// A run that generates text without end.
Child startEndlessText(const Workdir& dir, std::string& got, ChildStdout out = ChildStdout::kPipe) {
  return startText(dir, "a\n1000000000000000000\n", got, out);
}

// Appends what `fd` holds now, without waiting for more.
void drain(int fd, std::string& got) {
  pollfd ready{fd, POLLIN, 0};
  char buffer[65536];
  while (poll(&ready, 1, 0) > 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// Waits for the program to end, or also to stop with WUNTRACED in `options`, and returns
// its status. Reads on meanwhile, so that the program is never held up by a full pipe;
// one that has done neither in ten seconds is killed, so that no test waits for ever.
int waitReading(const Child& child, std::string& got, int options) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(child.pid, &status, options | WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      ADD_FAILURE() << "the program did not " << (options & WUNTRACED ? "stop" : "end");
      return status;
    }
    drain(child.output, got);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  drain(child.output, got);
  return status;
}

// Reads until the program has ended and returns its status.
int readToEnd(const Child& child, std::string& got) {
  got += readUntil(child.output, "the end of the stream, which never comes as text");
  const int status = waitReading(child, got, 0);
  close(child.output);
  return status;
}

// Sends `signal` and reads until the program has ended, which it must by that signal.
void endBy(const Child& child, int signal, std::string& got) {
  ASSERT_EQ(0, kill(child.pid, signal));
  const int status = readToEnd(child, got);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
}

// Sends SIGTSTP and returns once the program has stopped.
void stop(const Child& child, std::string& got) {
  ASSERT_EQ(0, kill(child.pid, SIGTSTP));
  const int status = waitReading(child, got, WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
}

std::string tail(const std::string& got) {
  return got.substr(got.size() - std::min<std::size_t>(got.size(), 40));
}

// Where `got` first differs from `expected`, for a failure message.
std::string firstDifference(const std::string& got, const std::string& expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return std::to_string(got.size()) + " bytes instead of " + std::to_string(expected.size()) +
         ", first differing at " + std::to_string(at) + ": " + got.substr(at, 20);
}

TEST(ColourSection, EndingSignalResetsTheColourAndEndsTheProgramByIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    Workdir dir;
    std::string got;
    const Child child = startEndlessText(dir, got);
    ASSERT_NE(std::string::npos, got.find(kColourOn)) << strsignal(signal);
    endBy(child, signal, got);
    EXPECT_TRUE(got.ends_with(kColourOff)) << strsignal(signal) << ": " << tail(got);
  }
}

TEST(ColourSection, SignalIgnoredFromTheStartStaysIgnored) {
  // As under nohup: the program starts with SIGHUP ignored, which it inherits.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before = {};
  ASSERT_EQ(0, sigaction(SIGHUP, &ignore, &before));
  Workdir dir;
  std::string got;
  const Child child = startEndlessText(dir, got);
  sigaction(SIGHUP, &before, nullptr);
  ASSERT_NE(std::string::npos, got.find(kColourOn));
  // Still ignored, so the signal after it is the one that ends the program.
  ASSERT_EQ(0, kill(child.pid, SIGHUP));
  endBy(child, SIGTERM, got);
  EXPECT_TRUE(got.ends_with(kColourOff)) << tail(got);
}

TEST(ColourSection, StopOnATerminalResetsTheColourAndContinuingSetsItAgain) {
  if (runsUnderWrapper()) GTEST_SKIP() << "the wrapper does not stop as the program would";
  Workdir dir;
  std::string got;
  const Child child = startEndlessText(dir, got, ChildStdout::kTerminal);
  ASSERT_NE(std::string::npos, got.find(kColourOn));

  ASSERT_NO_FATAL_FAILURE(stop(child, got));
  EXPECT_TRUE(got.ends_with(kColourOff)) << tail(got);

  const std::size_t stoppedAt = got.size();
  ASSERT_EQ(0, kill(child.pid, SIGCONT));
  got += readUntil(child.output, kColourOn);
  EXPECT_NE(std::string::npos, got.find(kColourOn, stoppedAt));

  endBy(child, SIGINT, got);
  EXPECT_TRUE(got.ends_with(kColourOff)) << tail(got);
}

TEST(ColourSection, StopAndContinueIntoAPipeAddNothing) {
  if (runsUnderWrapper()) GTEST_SKIP() << "the wrapper does not stop as the program would";
  // About 2 MB of text, more than the program's buffer and the pipe hold together: the
  // stop comes while the text is still being written.
  const std::string answers = "a\n1000000\n";
  Workdir dir;
  dir.write("text.txt", kCorpus);
  const RunResult uninterrupted = runMarkov(dir, answers);
  ASSERT_EQ(0, uninterrupted.status);

  std::string got;
  const Child child = startText(dir, answers, got);
  ASSERT_NO_FATAL_FAILURE(stop(child, got));
  EXPECT_LT(got.size(), uninterrupted.out.size()) << "the text was out before the stop";
  ASSERT_EQ(0, kill(child.pid, SIGCONT));
  const int status = readToEnd(child, got);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(got == uninterrupted.out) << firstDifference(got, uninterrupted.out);
}

}  // namespace
