/*
 * Bytes between begin_ and end_ are read but unused: readLine() drains them before it calls
 * fill(), which can therefore overwrite the buffer from its start.
 */
#include "input.hpp"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Input::Input(int fd)
    : fd_(fd),
      seekable_(lseek(fd, 0, SEEK_CUR) >= 0),
      buffer_(std::make_unique<char[]>(kBlockSize)) {}

std::string Input::readLine() {
  std::string line;
  for (;;) {
    const char* const begin = buffer_.get() + begin_;
    const auto* const feed = static_cast<const char*>(std::memchr(begin, '\n', end_ - begin_));
    if (feed != nullptr) {
      line.append(begin, feed);
      begin_ += static_cast<std::size_t>(feed - begin) + 1;
      return line;
    }
    line.append(begin, end_ - begin_);
    begin_ = end_;
    // A last line without a line feed ends here, after one more fill() has read nothing and set
    // ended_.
    if (ended_) return line;
    fill(line.size());
  }
}

void Input::returnUnused() {
  if (begin_ == end_) return;
  // Fails with ESPIPE where the descriptor cannot seek: the bytes then stay read.
  if (lseek(fd_, -static_cast<off_t>(end_ - begin_), SEEK_CUR) >= 0) begin_ = end_ = 0;
}

void Input::fill(std::size_t lineSoFar) {
  // On a pipe, a line of 65535 bytes so far asks for 1 byte more, one of 65536 for 8192.
  const std::size_t size = seekable_ || lineSoFar >= kLongLine ? kBlockSize : 1;
  ssize_t got = 0;
  do {
    got = read(fd_, buffer_.get(), size);
  } while (got < 0 && errno == EINTR);
  begin_ = 0;
  end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  ended_ = got <= 0;
}
