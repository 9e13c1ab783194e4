/*
 * Checks how Input cuts a descriptor's bytes into lines across block boundaries, and how it gives
 * a seekable file back what it read ahead. Both tests collect lines through readLines. Once the
 * bytes run out, readLine returns empty strings, so asking for too many lines does no harm.
 */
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

TEST(Input, SplitsLinesAcrossBlocksAndEndsWithEmptyOnes) {
  // Lines that end at, just before and just after a block's end, and one over two blocks.
  const std::string atEnd(Input::kBlockSize - 1, 'a');
  const std::string beforeEnd(Input::kBlockSize - 2, 'b');
  const std::string across(2 * Input::kBlockSize + 3, 'c');
  const int fd = pipeOf(atEnd + "\n" + beforeEnd + "\nd\n" + across + "\nlast");
  Input in(fd);
  EXPECT_EQ((std::vector<std::string>{atEnd, beforeEnd, "d", across, "last", "", ""}),
            readLines(in, 7));
  close(fd);
}

TEST(Input, HandsBackToAFileWhatItReadBeyondTheLinesUsed) {
  std::string path = (std::filesystem::temp_directory_path() / "markov-input-XXXXXX").string();
  const int fd = mkstemp(path.data());
  ASSERT_LE(0, fd);
  // The file lives on without a name until fd is closed, so nothing has to be removed later.
  unlink(path.c_str());
  const std::string bytes = "first\nsecond\nthird\n";
  // pwrite leaves the file offset at 0, where Input starts reading.
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), 0));
  {
    Input in(fd);
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), readLines(in, 2));
    in.returnUnused();
    // "first\n" is 6 bytes and "second\n" 7.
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
