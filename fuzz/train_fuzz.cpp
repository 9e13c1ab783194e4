// Fuzzes training on arbitrary bytes against a plain reference model that scans lists,
// checking the table, its invariants, and every byte of the progress and summary lines.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "markov.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::vector<std::string_view> splitAtSpaces(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

State& countIn(std::vector<State>& list, std::string_view word) {
  for (State& state : list) {
    if (state.Word == word) {
      ++state.Count;
      return state;
    }
  }
  State& added = list.emplace_back();
  added.Word = word;
  return added;
}

std::string referenceOutput(std::int64_t total) {
  std::string out;
  for (std::int64_t n = 0; n + 1 < total; ++n) {
    const double q = static_cast<double>(n) / static_cast<double>(total);
    out += "\r ";
    for (int i = 0; i < static_cast<int>(q * 40); ++i) out += "\xe2\x96\x88";
    out += " - " + std::to_string(static_cast<int>(q * 100));
  }
  return out + "\ntotal words computed: " + std::to_string(total) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string written;
  Output out([&written](std::string_view bytes) { written += bytes; }, 256);
  const StateTable states = Markov().train(text, out);

  const std::vector<std::string_view> words = splitAtSpaces(text);
  const auto total = static_cast<std::int64_t>(words.size());
  StateTable reference;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) countIn(countIn(reference, words[i]).NextStates, words[i + 1]);

  require(written == referenceOutput(total));
  require(states.size() == reference.size());
  std::int64_t positions = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const State& entry = states[i];
    require(entry.Word == reference[i].Word && entry.Count == reference[i].Count);
    require(entry.Prob == static_cast<double>(entry.Count) / static_cast<double>(total) * 100);
    require(entry.NextStates.size() == reference[i].NextStates.size());
    require(!entry.NextStates.empty());
    std::int64_t successorCounts = 0;
    for (std::size_t j = 0; j < entry.NextStates.size(); ++j) {
      const State& next = entry.NextStates[j];
      require(next.Word == reference[i].NextStates[j].Word);
      require(next.Count == reference[i].NextStates[j].Count);
      require(next.Prob == static_cast<double>(next.Count) / static_cast<double>(total) * 100);
      require(next.NextStates.empty());
      successorCounts += next.Count;
    }
    require(successorCounts == entry.Count);
    positions += entry.Count;
  }
  require(positions == total - 1);  // the last word is counted only as a successor
  return 0;
}
