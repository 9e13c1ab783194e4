#include "model/progress_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr int kProgressCells = 40;
constexpr std::string_view kProgressCell = "█";

// trunc(n / total * scale) in doubles, the progress measure the line shows in cells and
// percent (byte-exactness rule 2, DESIGN.md).
int progressValue(std::int64_t n, std::int64_t total, int scale) {
  return static_cast<int>(static_cast<double>(n) / static_cast<double>(total) * scale);
}

// The first position after `n` whose progressValue is higher. It starts from an estimate
// and settles by the exact measure, which never decreases as n grows.
std::int64_t nextStep(std::int64_t n, std::int64_t total, int scale) {
  const int value = progressValue(n, total, scale);
  const double estimate = std::ceil((value + 1.0) / scale * static_cast<double>(total));
  std::int64_t m =
      estimate < static_cast<double>(total) ? static_cast<std::int64_t>(estimate) : total;
  m = std::max(m, n + 1);
  while (m > n + 1 && progressValue(m - 1, total, scale) > value) --m;
  while (progressValue(m, total, scale) <= value) ++m;  // ends by m = total at the latest
  return m;
}

}  // namespace

void ProgressLine::write(std::int64_t from, std::int64_t to, Output& out) {
  while (from < to) {
    if (from < lineFrom_ || from >= nextChange_) {
      finish(out);
      makeLine(from);
    }
    const std::int64_t run = std::min(to, nextChange_) - from;
    from += run;
    waiting_ += run;
    for (; waiting_ >= kCopies; waiting_ -= kCopies) out.writeUnbuffered(copies(kCopies));
  }
}

void ProgressLine::finish(Output& out) {
  if (waiting_ > 0) out.write(copies(waiting_));
  waiting_ = 0;
}

void ProgressLine::makeLine(std::int64_t n) {
  const int cells = progressValue(n, total_, kProgressCells);
  const int percent = progressValue(n, total_, 100);
  lines_ = "\r ";
  for (int i = 0; i < cells; ++i) lines_ += kProgressCell;
  lines_ += " - ";
  char digits[4];
  lines_.append(digits, std::to_chars(digits, digits + sizeof digits, percent).ptr);
  length_ = lines_.size();
  lineFrom_ = n;
  nextChange_ = std::min(nextStep(n, total_, kProgressCells), nextStep(n, total_, 100));
}

// `count` copies of the line, the copies doubled until there are as many.
std::string_view ProgressLine::copies(std::int64_t count) {
  const std::size_t size = static_cast<std::size_t>(count) * length_;
  if (lines_.size() < size) {
    lines_.reserve(size);  // so that the copies below read from where they write
    while (lines_.size() < size)
      lines_.append(lines_.data(), std::min(lines_.size(), size - lines_.size()));
  }
  return std::string_view(lines_.data(), size);
}
