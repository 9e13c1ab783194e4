// End-to-end: output that reaches a pipe while the program is still making it, not only
// once the buffer fills or the run ends.
//
// Standard output is a pipe in packet mode, so the test sees where each of the program's
// writes ends. The program is held up longer than output may wait, at a point the test
// controls; at its next check of the clock what it has buffered must then go out in a
// write of its own. No time is measured: the hold only has to outlast that delay, and the
// program cannot run on during it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "output.hpp"
#include "reference_model.hpp"
#include "run_markov.hpp"

namespace {

// What the program wrote, and where each of its writes ended.
struct Writes {
  std::string bytes;
  std::vector<std::size_t> ends;

  // Whether a write ended after the byte at `from` and before the one at `to`.
  bool endOneBetween(std::size_t from, std::size_t to) const {
    for (const std::size_t end : ends) {
      if (end > from && end < to) return true;
    }
    return false;
  }
};

// Reads one packet from `fd` into `writes`; false at the end of the stream. A packet
// shorter than a page ends a write; a write of a whole number of pages ends unseen.
bool readPacket(int fd, Writes& writes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<char> packet(page);
  const ssize_t n = read(fd, packet.data(), packet.size());
  if (n <= 0) return false;
  writes.bytes.append(packet.data(), static_cast<std::size_t>(n));
  if (static_cast<std::size_t>(n) < page) writes.ends.push_back(writes.bytes.size());
  return true;
}

// Reads from `fd` into `writes` until `expected` has arrived, or to the end of the stream
// when `expected` is empty.
void readWrites(int fd, Writes& writes, std::string_view expected = {}) {
  while (expected.empty() || writes.bytes.find(expected) == std::string::npos) {
    if (!readPacket(fd, writes)) return;
  }
}

// Reads what `fd` holds now into `writes`, without waiting for more.
void readWaiting(int fd, Writes& writes) {
  pollfd ready{fd, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0 && readPacket(fd, writes)) {
  }
}

int waitForExit(int pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Twice the longest that output may be held back, as it goes out at least sixty times a
// second.
constexpr auto kWait = std::chrono::microseconds(2 * 1'000'000 / 60);

TEST(Streaming, TrainingProgressGoesOutWhileTrainingRuns) {
  // Few enough words that their progress lines fill no buffer and make no block of their
  // own: only a flush that is due can send them before training ends.
  constexpr int kWords = 5000;
  std::string text = "a";
  for (int i = 1; i < kWords; ++i) text += i % 2 == 0 ? " a" : " b";
  Workdir dir;
  const std::string corpusPath = (dir.path() / "text.txt").string();
  ASSERT_EQ(0, mkfifo(corpusPath.c_str(), 0600));
  const Child child = startMarkov(dir, ChildStdout::kPacketPipe);
  ASSERT_EQ(4, write(child.input, "a\n1\n", 4));
  close(child.input);

  // Opened once the program opens its corpus, after the answers; the program then waits
  // for the corpus to end, its last flush further back than the output may wait.
  const int corpus = open(corpusPath.c_str(), O_WRONLY);
  ASSERT_LE(0, corpus);
  // What came before the corpus is out already.
  Writes writes;
  readWaiting(child.output, writes);
  EXPECT_TRUE(writes.bytes.ends_with("generate: 1\n")) << "the answers waited for the corpus";
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(corpus, text.data(), text.size()));
  std::this_thread::sleep_for(kWait);
  close(corpus);

  readWrites(child.output, writes);
  close(child.output);
  EXPECT_EQ(0, waitForExit(child.pid));
  ASSERT_EQ(dialogue("a", "1", false, reference::trainingOutput(kWords), "a b"), writes.bytes);
  const std::size_t progress = writes.bytes.find("generating markov chains\n") + 25;
  const std::size_t summary = writes.bytes.find("\ntotal words computed");
  EXPECT_TRUE(writes.endOneBetween(progress, summary))
      << "no progress line went out before the end of training";
}

TEST(Streaming, GeneratedWordsGoOutWhileTheTextIsMade) {
  // 'xx' is followed by itself, three bytes a word: more text than a buffer holds, and
  // the words between two checks of the clock (Output::kStepsPerClockCheck) fill less
  // than a page, so a write sent by the first check after a hold ends in a short packet.
  constexpr int kWords = 400'000;
  static_assert(3 * Output::kStepsPerClockCheck < 4096 && 3 * kWords > Output::kDefaultCapacity);
  Workdir dir;
  dir.write("text.txt", "xx xx");
  const Child child = startMarkov(dir, ChildStdout::kPacketPipe);
  const std::string answers = "xx\n" + std::to_string(kWords) + "\n";
  ASSERT_EQ(static_cast<ssize_t>(answers.size()),
            write(child.input, answers.data(), answers.size()));
  close(child.input);

  // Once the text has begun the test stops reading, and the program soon waits in a write
  // for the pipe to empty. The delay runs from the start of a write, so one that outlasts
  // the wait makes the next check due; one that ends before it was sent by a due check
  // already, as a buffer is more than the pipe holds.
  Writes writes;
  readWrites(child.output, writes, "\x1b[32;1mxx");
  std::this_thread::sleep_for(kWait);
  readWrites(child.output, writes);
  close(child.output);
  EXPECT_EQ(0, waitForExit(child.pid));
  std::string text = "xx";
  for (int i = 0; i < kWords; ++i) text += " xx";
  ASSERT_EQ(dialogue("xx", std::to_string(kWords), false, reference::trainingOutput(2), text),
            writes.bytes);
  const std::size_t start = writes.bytes.find("\x1b[32;1mxx") + 9;
  const std::size_t reset = writes.bytes.rfind("\x1b[0m");
  EXPECT_TRUE(writes.endOneBetween(start, reset))
      << "the generated words went out only in whole buffers and at the end";
}

}  // namespace
