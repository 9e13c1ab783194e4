#pragma once

// Input: lines read from a file descriptor, in blocks as a stream reads them, with a way to
// hand back the bytes read beyond the last line used. Reading a file, a program that ends
// before its end then leaves the offset just past what it used, and the next program to
// read the same open file goes on from there: `{ markov; markov; } < answers` gives each
// run its own two lines.

#include <cstddef>
#include <memory>
#include <string>

class Input {
 public:
  static constexpr std::size_t kBlockSize = 8192;

  // Reads `fd`, which stays open and is not owned.
  explicit Input(int fd);

  // The next line, without its line feed. The end of input or a read error ends the line
  // with what came before, and every line after it is empty.
  // Throws std::bad_alloc.
  std::string readLine();

  // Moves the descriptor's offset back over the bytes read but not yet used, when it is a
  // file that can seek; on a pipe or a terminal, which cannot, it does nothing. Reading
  // goes on as if nothing had been read beyond the last line.
  void returnUnused();

 private:
  // Reads the next block into the buffer, or marks the input ended.
  void fill();

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // of the bytes read and not used
  std::size_t end_ = 0;
  bool ended_ = false;
};
