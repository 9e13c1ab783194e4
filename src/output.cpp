#include "output.hpp"

#include <charconv>
#include <limits>
#include <utility>

Output::Output(Sink sink, std::size_t capacity)
    : sink_(std::move(sink)),
      // Not zeroed: a run that writes little touches only the pages it writes.
      buffer_(new char[capacity]),
      capacity_(capacity),
      lastFlush_(std::chrono::steady_clock::now()) {}

void Output::writeDecimal(std::int64_t value) {
  char digits[std::numeric_limits<std::int64_t>::digits10 + 2];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void Output::flush() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (size_ == 0) return;
  const std::string_view bytes(buffer_.get(), size_);
  size_ = 0;
  sink_(bytes);
}

void Output::flushIfDue() {
  if (std::chrono::steady_clock::now() - lastFlush_ >= kMaxDelay) flush();
}

void Output::writeLarge(std::string_view bytes) {
  // Top the buffer up first, so that sink calls stay whole buffers, then pass on
  // directly whatever would fill it again.
  const std::size_t room = capacity_ - size_;
  std::memcpy(buffer_.get() + size_, bytes.data(), room);
  size_ = capacity_;
  bytes.remove_prefix(room);
  flush();
  if (bytes.size() >= capacity_) {
    sink_(bytes);
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  size_ = bytes.size();
}
