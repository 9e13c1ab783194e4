#pragma once

// Output: a large byte buffer in front of a sink, so that many small writes (a progress
// line for every word of the corpus) reach the sink as few large ones. The sink receives
// exactly the bytes written, in order; only their grouping into sink calls differs from
// writing each at once, which no reader of the stream can tell.
//
// The buffer is handed to the sink when it is full, when flush() is called, before the
// bytes of writeUnbuffered(), and by flushIfDue() (or every so many stepDone()) once
// kMaxDelay has passed since the last hand-over, so that a long run still shows its
// progress smoothly. A sink reports failure by throwing; the exception leaves the write or
// flush that called it, and the bytes it was given count as spent. Nothing is flushed on
// destruction: the last flush is the caller's, so that its failure can be reported.
//
// What the size buys: fewer writes to a pipe or a terminal; its figures against a smaller
// buffer: the ledger in CONTRIBUTING.md.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

class Output {
 public:
  using Sink = std::function<void(std::string_view bytes)>;

  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;
  static constexpr std::chrono::steady_clock::duration kMaxDelay =
      std::chrono::microseconds(1'000'000 / 60);
  static constexpr std::uint64_t kStepsPerClockCheck = 1024;

  explicit Output(Sink sink, std::size_t capacity = kDefaultCapacity);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) return writeLarge(bytes);
    std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void write(char byte) { write(std::string_view(&byte, 1)); }

  // Hands what is buffered, then `bytes`, to the sink at once. For large blocks, which
  // passing through the buffer would only copy once more.
  void writeUnbuffered(std::string_view bytes) {
    flush();
    sink_(bytes);
  }

  void writeDecimal(std::int64_t value);

  void flush();
  void flushIfDue();
  // Marks the end of one of many small writes (a word of generated text, say): every
  // kStepsPerClockCheck of them, flushes if due. Reading the clock for each would cost
  // more than the write.
  void stepDone() {
    if (++steps_ % kStepsPerClockCheck == 0) flushIfDue();
  }

 private:
  void writeLarge(std::string_view bytes);

  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::chrono::steady_clock::time_point lastFlush_;
  std::uint64_t steps_ = 0;
};
