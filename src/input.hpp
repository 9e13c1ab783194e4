#pragma once

// Input: lines read from a file descriptor, taking from it no more than the lines used, so
// that the next program to read the same open file or pipe goes on from there:
// `{ markov; markov; } < answers` and `printf 'a\n1\nb\n2\n' | { markov; markov; }` give
// each run its own two lines. A file is read in blocks, and the bytes read beyond the last
// line used are handed back by moving its offset; what cannot seek (a pipe, a terminal)
// cannot take bytes back, so it is read a byte at a time, as a shell reads a line, until
// a line passes kLongLine bytes: the rest of such a line is read in blocks, so that a line
// of gigabytes costs what it would from a file, and a block may take bytes beyond it.

#include <cstddef>
#include <memory>
#include <string>

class Input {
 public:
  static constexpr std::size_t kBlockSize = 8192;
  // The longest line read a byte at a time where the descriptor cannot seek.
  static constexpr std::size_t kLongLine = std::size_t{64} << 10;

  // Reads `fd`, which stays open and is not owned.
  explicit Input(int fd);

  // The next line, without its line feed. The end of input or a read error ends the line
  // with what came before, and every line after it is empty.
  // Throws std::bad_alloc.
  std::string readLine();

  // Moves the descriptor's offset back over the bytes read but not yet used, when it is a
  // file that can seek; on a pipe or a terminal nothing was read beyond the last line.
  // Reading goes on as if nothing had been read beyond the last line.
  void returnUnused();

 private:
  // Reads the next bytes of a line that holds `lineSoFar` bytes into the buffer, or marks
  // the input ended.
  void fill(std::size_t lineSoFar);

  int fd_;
  bool seekable_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // of the bytes read and not used
  std::size_t end_ = 0;
  bool ended_ = false;
};
