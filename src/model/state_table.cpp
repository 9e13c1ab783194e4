/*
 * Completes the table from the arrays training hands over, then reads it back. The constructor
 * derives each entry's percentage and its successors' group maxima once; nothing here changes them
 * later. The remaining methods look a word up or spell entries out as State records.
 */
#include "model/state_table.hpp"

#include <cassert>
#include <utility>

StateTable::StateTable(std::int64_t total, WordList words, std::vector<std::size_t> starts,
                       Block<Id> successors, Block<double> successorProbs,
                       std::vector<std::int64_t> counts)
    : total_(total),
      words_(std::move(words)),
      counts_(std::move(counts)),
      starts_(std::move(starts)),
      successors_(std::move(successors)),
      successorProbs_(std::move(successorProbs)) {
  assert(!starts_.empty() && starts_.back() == successors_.size() &&
         successors_.size() == successorProbs_.size());
  const std::size_t entries = starts_.size() - 1;
  assert(counts_.size() == entries);
  // For the corpus "a b a c", a and b are entries 0 and 1, and c, with no successor, is words_[2].
  assert(words_.size() == entries || words_.size() == entries + 1);
  probs_.resize(entries);
  for (std::size_t entry = 0; entry < entries; ++entry) {
    assert(counts_[entry] > 0 && starts_[entry] < starts_[entry + 1]);
    probs_[entry] = percentOf(counts_[entry], total_);
  }
#ifndef NDEBUG
  for (std::size_t record = 0; record < successors_.size(); ++record)
    assert(successors_[record] < words_.size());
#endif

  maximaStarts_.resize(entries + 1);
  for (std::size_t entry = 0; entry < entries; ++entry) {
    // A running sum from the zero that resize leaves in front; its last element sizes maxima_.
    maximaStarts_[entry + 1] =
        maximaStarts_[entry] + MaximaTree::maximaFor(starts_[entry + 1] - starts_[entry]);
  }
  maxima_.resize(maximaStarts_.back());
  for (std::size_t entry = 0; entry < entries; ++entry) {
    // The parameter successorProbs, already moved from, hides the method of that name, hence
    // this->.
    MaximaTree::build(this->successorProbs(static_cast<Id>(entry)),
                      std::span(maxima_).subspan(maximaStarts_[entry],
                                                 maximaStarts_[entry + 1] - maximaStarts_[entry]));
  }
}

std::optional<StateTable::Id> StateTable::find(std::string_view word) const {
  // Stops before a last word without an entry, so that word gives nullopt.
  for (Id entry = 0; entry < size(); ++entry) {
    if (words_[entry] == word) return entry;
  }
  return std::nullopt;
}

State StateTable::state(Id entry) const {
  State spelt{std::string(word(entry)), count(entry), prob(entry), {}};
  const std::span<const Id> ids = successors(entry);
  const std::span<const double> probs = successorProbs(entry);
  spelt.NextStates.reserve(ids.size());
  for (std::size_t j = 0; j < ids.size(); ++j) {
    // ids[j] may be size(), which has a word but no count or percentage of its own. NextStates
    // stays empty, so cycles end here.
    spelt.NextStates.push_back(
        State{std::string(word(ids[j])), countOf(probs[j], total_), probs[j], {}});
  }
  return spelt;
}

States StateTable::states() const {
  States spelt;
  spelt.reserve(size());
  for (Id entry = 0; entry < size(); ++entry) spelt.push_back(state(entry));
  return spelt;
}
