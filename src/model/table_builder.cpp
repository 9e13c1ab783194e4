#include "model/table_builder.hpp"

#include <cassert>
#include <utility>

#include "model/pipeline.hpp"
#include "model/successor_lists.hpp"

// The ids are the one list that grows with the corpus itself, 4 bytes a word; everything
// else grows with the distinct words and pairs it holds.
TableBuilder::TableBuilder(std::int64_t total, Output& out)
    : total_(total), out_(out), ids_(static_cast<std::size_t>(total)) {
  assert(total >= 1);
}

void TableBuilder::finishWords() {
  identifyBlock();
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

void TableBuilder::identifyBlock() {
  const std::size_t size = blockSize_;
  // Each word's slot in the vocabulary is fetched, then the word gets its id.
  const auto fetchWord = [this](std::size_t i) {
    keys_[i] = vocabulary_.keyOf(block_[i]);
    vocabulary_.prefetch(keys_[i]);
  };
  const auto identifyWord = [this](std::size_t i) {
    const auto [id, added] = vocabulary_.insert(block_[i].bytes, keys_[i]);
    if (added) vocabularyBytes_ += block_[i].bytes.size();
    lastWordIsNew_ = added;  // of interest only after the very last word
    ids_[identified_++] = id;
  };
  runStaggered<kStageDistance>(size, fetchWord, identifyWord);

  // A progress line for each position that starts a pair: every one but the last.
  const auto from = std::max<std::int64_t>(wordPosition_ - 1, 0);
  wordPosition_ += static_cast<std::int64_t>(size);
  const std::int64_t to = wordPosition_ - 1;
  if (to > from) progress_.write(from, to, out_);
  out_.flushIfDue();
  blockSize_ = 0;
}

StateTable TableBuilder::finish(Block<char> spare) {
  const std::size_t entries = words_.size() - (lastWordIsNew_ ? 1 : 0);
  SuccessorLists lists = listSuccessors(std::move(ids_), entries, std::move(spare));
  // Each percentage made once, in the memory of the counts it is made from.
  Block<double> successorProbs =
      std::move(lists.counts)
          .widenedTo<double>(lists.records, [this, &lists](std::size_t record, std::uint32_t low) {
            return percentOf(lists.count(record, low), total_);
          });
  return StateTable(total_, std::move(words_), std::move(lists.starts), std::move(lists.successors),
                    std::move(successorProbs), std::move(lists.occurrences));
}
