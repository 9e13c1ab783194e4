// Fuzzes training on arbitrary bytes against a plain reference model that scans lists,
// checking the table, its invariants, and every byte of the progress and summary lines.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "markov_for_tests.hpp"
#include "reference_model.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string written;
  Output out([&written](std::string_view bytes) { written += bytes; }, 256);
  const States states = Markov().train(text, out).states();

  const std::vector<std::string_view> words = reference::splitAtSpaces(text);
  const auto total = static_cast<std::int64_t>(words.size());
  const States expected = reference::table(words);

  require(written == reference::trainingOutput(total));
  require(reference::firstDifference(expected, states).empty());
  // The reference's own invariants: every entry has successors whose counts add up to its
  // own, and the entries count every position but the last.
  std::int64_t positions = 0;
  for (const State& entry : states) {
    require(!entry.NextStates.empty());
    std::int64_t successorCounts = 0;
    for (const State& next : entry.NextStates) successorCounts += next.Count;
    require(successorCounts == entry.Count);
    positions += entry.Count;
  }
  require(positions == total - 1);  // the last word is counted only as a successor
  return 0;
}
