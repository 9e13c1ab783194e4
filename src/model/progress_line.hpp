#pragma once

// ProgressLine: the progress line of training for each position of a corpus: "\r ", one
// "█" for each fortieth of the way, " - " and the whole percent, truncated.
//
// Consecutive positions mostly show the same line, and one is written for every word, so
// the line is kept ready, remade only at the positions where its cells or percentage
// change, and written for a run of positions as copies of it side by side, one string.
// The lines of a run are gathered until it ends or reaches kCopies lines, and each full
// kCopies skip the output's buffer: the progress bytes outnumber all others, and copying
// them once more would only take time. (What that buys, against each line written through
// the buffer: the ledger in CONTRIBUTING.md.)

#include <cstdint>
#include <string>
#include <string_view>

#include "output.hpp"

class ProgressLine {
 public:
  explicit ProgressLine(std::int64_t total) : total_(total) {}

  // Adds the lines for positions from, from + 1, ..., to - 1. Some may wait for the
  // next call, or for finish().
  // REQUIRES: 0 <= from <= to <= total
  void write(std::int64_t from, std::int64_t to, Output& out);

  // Writes the lines still waiting.
  void finish(Output& out);

 private:
  static constexpr std::int64_t kCopies = 2048;  // about 128 KiB of lines

  // Makes the line of position `n` the one kept ready.
  void makeLine(std::int64_t n);
  std::string_view copies(std::int64_t count);

  const std::int64_t total_;
  std::int64_t lineFrom_ = 0;    // the first position of the line kept ready
  std::int64_t nextChange_ = 0;  // the first position after it with another; no line yet
  std::string lines_;            // the line, once or more
  std::size_t length_ = 0;       // of one line
  std::int64_t waiting_ = 0;     // lines of the current run not yet written
};
