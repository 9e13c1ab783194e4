#pragma once

// A plain reference for training and generation, written as directly as the rules read:
// split the text, scan each list for the word, append what is not there, in State
// records; walk them with a draw for every record. Tests and fuzz harnesses compare the
// model's table, spelt out in States, and its text with it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "markov_for_tests.hpp"

namespace reference {

inline std::vector<std::string_view> splitAtSpaces(std::string_view text) {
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

inline State& countIn(std::vector<State>& list, std::string_view word) {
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

inline States table(const std::vector<std::string_view>& words) {
  States states;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    countIn(countIn(states, words[i]).NextStates, words[i + 1]);
  }
  const auto total = static_cast<double>(words.size());
  for (State& entry : states) {
    entry.Prob = static_cast<double>(entry.Count) / total * 100;
    for (State& next : entry.NextStates) next.Prob = static_cast<double>(next.Count) / total * 100;
  }
  return states;
}

// Where `actual` first differs from `expected`, field by field, or "" when it does not.
inline std::string firstDifference(const States& expected, const States& actual) {
  const auto recordDifference = [](const State& e, const State& a) -> std::string {
    if (e.Word != a.Word) return "word '" + a.Word + "', expected '" + e.Word + "'";
    if (e.Count != a.Count) return "count of '" + e.Word + "'";
    if (e.Prob != a.Prob) return "percentage of '" + e.Word + "'";
    if (e.NextStates.size() != a.NextStates.size()) return "successors of '" + e.Word + "'";
    return "";
  };
  if (expected.size() != actual.size()) return "the number of entries";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::string difference = recordDifference(expected[i], actual[i]);
    for (std::size_t j = 0; difference.empty() && j < expected[i].NextStates.size(); ++j) {
      difference = recordDifference(expected[i].NextStates[j], actual[i].NextStates[j]);
      if (difference.empty() && !actual[i].NextStates[j].NextStates.empty()) {
        difference = "successors of a successor record";
      }
      if (!difference.empty()) difference += " in successor " + std::to_string(j);
    }
    if (!difference.empty()) return "entry " + std::to_string(i) + ": " + difference;
  }
  return "";
}

// The text of a walk of `count` words from `initWord` over `states`, as the rules read:
// each word's entry found by a scan, each choice a draw for the threshold and one for
// every successor record, words compared as words.
template <class Random>
std::string walk(const States& states, std::string_view initWord, std::int64_t count,
                 Random& random) {
  std::string text(initWord);
  std::string word(initWord);
  for (std::int64_t i = 0; i < count; ++i) {
    std::size_t iState = 0;
    while (iState < states.size() && states[iState].Word != word) ++iState;
    if (iState == states.size()) {
      word = kUnknownWord;
    } else {
      const State& entry = states[iState];
      State next = entry.NextStates[0];
      next.Prob = random() * entry.Prob;
      for (const State& candidate : entry.NextStates) {
        const double v = random();
        if (v * candidate.Prob > next.Prob &&
            (iState == 0 || candidate.Word != states[iState - 1].Word)) {
          next = candidate;
        }
      }
      word = next.Word;
    }
    text += ' ';
    text += word;
  }
  return text;
}

// Every progress line of a training on `total` words, then its summary line.
inline std::string trainingOutput(std::int64_t total) {
  std::string out;
  for (std::int64_t n = 0; n + 1 < total; ++n) {
    const double q = static_cast<double>(n) / static_cast<double>(total);
    out += "\r ";
    for (int i = 0; i < static_cast<int>(q * 40); ++i) out += "\xe2\x96\x88";
    out += " - ";
    out += std::to_string(static_cast<int>(q * 100));
  }
  out += "\ntotal words computed: ";
  out += std::to_string(total);
  out += '\n';
  return out;
}

}  // namespace reference
