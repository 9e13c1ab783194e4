#include "input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pipe_of.hpp"

namespace {

std::vector<std::string> readLines(Input& in, int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(in.readLine());
  return lines;
}

// An open file that holds `bytes`, read from its start; it has no name left.
int fileOf(const std::string& bytes) {
  std::string path = (std::filesystem::temp_directory_path() / "markov-input-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  unlink(path.c_str());
  if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
  return fd;
}

// What is left to read from `fd`.
std::string rest(int fd) {
  std::string bytes;
  char chunk[4096];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
    bytes.append(chunk, static_cast<std::size_t>(got));
  return bytes;
}

TEST(Input, SplitsLinesAcrossBlocksAndEndsWithEmptyOnes) {
  // Lines that end at, just before and just after a block's end, and one over two blocks.
  const std::string atEnd(Input::kBlockSize - 1, 'a');
  const std::string beforeEnd(Input::kBlockSize - 2, 'b');
  const std::string across(2 * Input::kBlockSize + 3, 'c');
  const std::string bytes = atEnd + "\n" + beforeEnd + "\nd\n" + across + "\nlast";
  for (const bool fromAPipe : {false, true}) {
    SCOPED_TRACE(fromAPipe ? "from a pipe" : "from a file");
    const int fd = fromAPipe ? pipeOf(bytes) : fileOf(bytes);
    Input in(fd);
    EXPECT_EQ((std::vector<std::string>{atEnd, beforeEnd, "d", across, "last", "", ""}),
              readLines(in, 7));
    close(fd);
  }
}

TEST(Input, TakesFromAPipeNothingBeyondTheLinesUsed) {
  const int fd = pipeOf("first\nsecond\nthird\n");
  Input in(fd);
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), readLines(in, 2));
  in.returnUnused();  // a pipe cannot take bytes back, and has none to take
  EXPECT_EQ("third\n", rest(fd));
  close(fd);
}

TEST(Input, HandsBackToAFileWhatItReadBeyondTheLinesUsed) {
  const int fd = fileOf("first\nsecond\nthird\n");
  {
    Input in(fd);
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), readLines(in, 2));
    in.returnUnused();
    EXPECT_EQ(13, lseek(fd, 0, SEEK_CUR));
    EXPECT_EQ("third", in.readLine());  // read again, from the file
    in.returnUnused();                  // nothing is left unused
    EXPECT_EQ(19, lseek(fd, 0, SEEK_CUR));
  }
  Input next(fd);
  EXPECT_EQ("", next.readLine());
  close(fd);
}

}  // namespace
