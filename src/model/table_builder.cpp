#include "model/table_builder.hpp"

#include <cassert>
#include <stdexcept>
#include <utility>

#include "model/pipeline.hpp"
#include "model/successor_lists.hpp"

namespace {

// Room for the ids of `total` words, refused before any is made when they would not fit
// the 32-bit counts of the successor lists (successor_lists.hpp).
Block<std::uint32_t> idsFor(std::int64_t total) {
  assert(total >= 1);
  if (total > TableBuilder::kMostWords) throw std::length_error("too many words");
  return Block<std::uint32_t>(static_cast<std::size_t>(total));
}

}  // namespace

// The ids grow with the corpus itself, 4 bytes a word, and so does the sort they go to
// (SuccessorLists); everything else grows with the distinct words and pairs it holds.
TableBuilder::TableBuilder(std::int64_t total, Output& out)
    : total_(total), out_(out), ids_(idsFor(total)) {}

void TableBuilder::finishWords() {
  identifyBatch();
  assert(identified_ == ids_.size());
  progress_.finish(out_);
  out_.write("\ntotal words computed: ");
  out_.writeDecimal(total_);
  out_.write('\n');
  out_.flush();

  words_.reserve(vocabulary_.size(), vocabularyBytes_);
  for (std::uint32_t id = 0; id < vocabulary_.size(); ++id) words_.push_back(vocabulary_.word(id));
  vocabulary_ = WordIndex();
}

void TableBuilder::identifyBatch() {
  const std::size_t size = batchSize_;
  // Each word's slot in the vocabulary is fetched, then the word gets its id.
  const auto fetchWord = [this](std::size_t i) {
    keys_[i] = vocabulary_.keyOf(batch_[i]);
    vocabulary_.prefetch(keys_[i]);
  };
  const auto identifyWord = [this](std::size_t i) {
    const auto [id, added] = vocabulary_.insert(batch_[i].bytes, keys_[i]);
    if (added) vocabularyBytes_ += batch_[i].bytes.size();
    lastWordIsNew_ = added;  // of interest only after the very last word
    ids_[identified_++] = id;
  };
  runStaggered(size, fetchWord, identifyWord);

  // A progress line for each position that starts a pair: every one but the last.
  const auto from = std::max<std::int64_t>(wordPosition_ - 1, 0);
  wordPosition_ += static_cast<std::int64_t>(size);
  const std::int64_t to = wordPosition_ - 1;
  if (to > from) progress_.write(from, to, out_);
  out_.flushIfDue();
  batchSize_ = 0;
}

StateTable TableBuilder::finish(Block<char> spare) {
  const std::size_t entries = words_.size() - (lastWordIsNew_ ? 1 : 0);
  SuccessorLists lists = listSuccessors(std::move(ids_), entries, std::move(spare));
  // Each percentage made once, in the memory of the counts it is made from.
  Block<double> successorProbs =
      std::move(lists.counts)
          .widenedTo<double>(lists.records, [this](std::size_t, std::uint32_t count) {
            return percentOf(count, total_);
          });
  return StateTable(total_, std::move(words_), std::move(lists.starts), std::move(lists.successors),
                    std::move(successorProbs), std::move(lists.occurrences));
}
