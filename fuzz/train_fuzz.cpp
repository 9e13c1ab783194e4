// Fuzzes training on arbitrary bytes against a plain reference model that scans lists,
// checking the table, its invariants, and every byte of the progress and summary lines.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "markov.hpp"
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
  const StateTable states = Markov().train(text, out);

  const std::vector<std::string_view> words = reference::splitAtSpaces(text);
  const auto total = static_cast<std::int64_t>(words.size());
  const StateTable expected = reference::table(words);

  require(written == reference::trainingOutput(total));
  require(states.size() == expected.size());
  std::int64_t positions = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const State& entry = states[i];
    require(entry.Word == expected[i].Word && entry.Count == expected[i].Count);
    require(entry.Prob == expected[i].Prob);
    require(entry.NextStates.size() == expected[i].NextStates.size());
    require(!entry.NextStates.empty());
    std::int64_t successorCounts = 0;
    for (std::size_t j = 0; j < entry.NextStates.size(); ++j) {
      const State& next = entry.NextStates[j];
      require(next.Word == expected[i].NextStates[j].Word);
      require(next.Count == expected[i].NextStates[j].Count);
      require(next.Prob == expected[i].NextStates[j].Prob);
      require(next.NextStates.empty());
      successorCounts += next.Count;
    }
    require(successorCounts == entry.Count);
    positions += entry.Count;
  }
  require(positions == total - 1);  // the last word is counted only as a successor
  return 0;
}
