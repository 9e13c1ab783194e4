// End-to-end: a signal that ends or stops the program while the generated text is written
// leaves the terminal's colour reset.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "run_markov.hpp"

namespace {

constexpr std::string_view kColourOn = "\x1b[32;1m";
constexpr std::string_view kColourOff = "\x1b[0m";

// Starts a run that generates text without end ('a' and 'b' follow each other) and
// returns once the colour has been switched on.
Child startEndlessText(const Workdir& dir, std::string& got) {
  dir.write("text.txt", "a b a");
  const Child child = startMarkov(dir);
  const std::string_view answers = "a\n1000000000000000000\n";
  EXPECT_EQ(static_cast<ssize_t>(answers.size()),
            write(child.input, answers.data(), answers.size()));
  close(child.input);
  got = readUntil(child.output, kColourOn);
  return child;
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

// Sends `signal` and reads until the program has ended, which it must by that signal.
void endBy(const Child& child, int signal, std::string& got) {
  ASSERT_EQ(0, kill(child.pid, signal));
  got += readUntil(child.output, "the end of the stream, which never comes as text");
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
}

TEST(ColourSection, EndingSignalResetsTheColourAndEndsTheProgramByIt) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    Workdir dir;
    std::string got;
    const Child child = startEndlessText(dir, got);
    ASSERT_NE(std::string::npos, got.find(kColourOn)) << strsignal(signal);
    endBy(child, signal, got);
    EXPECT_TRUE(got.ends_with(kColourOff))
        << strsignal(signal) << ": " << got.substr(got.size() - 40);
  }
}

TEST(ColourSection, StopResetsTheColourAndContinuingSetsItAgain) {
  if (runsUnderWrapper()) GTEST_SKIP() << "the wrapper does not stop as the program would";
  Workdir dir;
  std::string got;
  const Child child = startEndlessText(dir, got);
  ASSERT_NE(std::string::npos, got.find(kColourOn));

  ASSERT_EQ(0, kill(child.pid, SIGTSTP));
  int status = 0;
  // Reading on while waiting, so that the program is never held up by a full pipe.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(child.pid, &status, WUNTRACED | WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child.pid, SIGKILL);
      FAIL() << "the program did not stop within ten seconds";
    }
    drain(child.output, got);
  }
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  drain(child.output, got);
  EXPECT_TRUE(got.ends_with(kColourOff)) << got.substr(got.size() - 40);

  const std::size_t stoppedAt = got.size();
  ASSERT_EQ(0, kill(child.pid, SIGCONT));
  got += readUntil(child.output, kColourOn);
  EXPECT_NE(std::string::npos, got.find(kColourOn, stoppedAt));

  endBy(child, SIGINT, got);
  EXPECT_TRUE(got.ends_with(kColourOff));
}

}  // namespace
