// The progress line: its cells and percent for one position, and the lines of a whole
// training however its positions are handed over.

#include "model/progress_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "markov_for_tests.hpp"
#include "random.hpp"
#include "reference_model.hpp"

namespace {

Output::Sink appendTo(std::string& bytes) {
  return [&bytes](std::string_view chunk) { bytes += chunk; };
}

std::string progress(int cells, int percent) {
  std::string line = "\r ";
  for (int i = 0; i < cells; ++i) line += "\xe2\x96\x88";
  line += " - ";
  line += std::to_string(percent);
  return line;
}

TEST(PrintLoading, ShowsTruncatedFortiethsAndPercent) {
  struct Case {
    std::int64_t n, total;
    int cells, percent;
  };
  const Case cases[] = {
      {0, 100, 0, 0},    {5, 100, 2, 5},    {29, 100, 11, 28},  // 0.29 * 100 < 29
      {57, 100, 22, 56}, {58, 100, 23, 57}, {79, 80, 39, 98},  {1, 4, 10, 25}, {0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    std::string written;
    Output out(appendTo(written));
    printLoading(c.n, c.total, out);
    out.flush();
    EXPECT_EQ(progress(c.cells, c.percent), written) << c.n << " of " << c.total;
  }
}

// Runs of the same line go out as blocks of copies, and a run may be split across calls,
// so positions are handed over in stretches of every size, long runs included.
TEST(ProgressLine, WritesEveryPositionsLineWhateverTheStretches) {
  Random random(5);
  for (const std::int64_t total : {2, 3, 80, 1000, 100'000}) {
    std::string written;
    Output out(appendTo(written), 4096);
    ProgressLine line(total);
    for (std::int64_t from = 0; from < total - 1;) {
      const auto stretch = static_cast<std::int64_t>(random() * random() * 5000) + 1;
      const std::int64_t to = std::min(from + stretch, total - 1);
      line.write(from, to, out);
      from = to;
    }
    line.finish(out);
    out.flush();
    const std::string expected = reference::trainingOutput(total);
    EXPECT_EQ(expected.substr(0, expected.find("\ntotal words")), written) << total << " words";
  }
}

}  // namespace
