#include "model/table_builder.hpp"

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "model/pipeline.hpp"
#include "model/successor_lists.hpp"

namespace {

// Room for the ids of `total` words, refused before any is made when they would not fit
// the 32-bit counts of the successor lists (successor_lists.hpp).
// They start 1 byte wide.
Block<std::uint8_t> idsFor(std::int64_t total) {
  assert(total >= 1);
  if (total > TableBuilder::kMostWords) throw std::length_error("too many words");
  return Block<std::uint8_t>(static_cast<std::size_t>(total));
}

// `ids` as wider ids, the first `identified` of them kept, the rest unwritten, grown in
// one step to the room for all of them.
template <class To, class From>
Block<To> widened(Block<From>& ids, std::size_t identified) {
  return std::move(ids).template widenedTo<To>(ids.size(), identified,
                                               [](std::size_t, From id) { return To{id}; });
}

}  // namespace

// The ids grow with the corpus itself, up to 4 bytes a word, and so does the sort they go to
// (SuccessorLists); everything else grows with the distinct words and pairs it holds.
TableBuilder::TableBuilder(std::int64_t total, Output& out)
    : total_(total), out_(out), ids_(idsFor(total)) {}

Block<char> TableBuilder::finishWords(Block<char> text) {
  identifyBatch();
  assert(identified_ == std::visit([](const auto& ids) { return ids.size(); }, ids_));
  progress_.finish(out_);
  out_.write("\ntotal words computed: ");
  out_.writeDecimal(total_);
  out_.write('\n');
  out_.flush();

  const std::size_t idBytes = std::visit([](const auto& ids) { return sizeof(ids[0]); }, ids_);
  const bool keep =
      text.size() > 0 && vocabularyBytes_ / idBytes >= static_cast<std::size_t>(total_);
  if (keep) {
    words_ = keptInText(std::move(text));
  } else {
    words_.reserve(vocabulary_.size(), vocabularyBytes_);
    for (std::uint32_t id = 0; id < vocabulary_.size(); ++id)
      words_.push_back(vocabulary_.word(id));
  }
  vocabulary_ = WordIndex();
  return keep ? Block<char>() : std::move(text);
}

// Each word's first occurrence lies past the first occurrences of all the words before it,
// so the words, moved in order, never overwrite one not yet moved.
WordList TableBuilder::keptInText(Block<char>&& text) const {
  std::vector<std::size_t> ends;
  ends.reserve(vocabulary_.size());
  std::size_t end = 0;
  for (std::uint32_t id = 0; id < vocabulary_.size(); ++id) {
    const std::string_view word = vocabulary_.word(id);
    assert(word.empty() || (word.data() >= text.data() + end &&
                            word.data() + word.size() <= text.data() + text.size()));
    if (!word.empty()) std::memmove(text.data() + end, word.data(), word.size());
    ends.push_back(end += word.size());
  }
  text.resize(end);
  return WordList(std::move(text), std::move(ends));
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
    batchIds_[i] = id;
  };
  runStaggered(size, fetchWord, identifyWord);
  storeBatchIds();

  // A progress line for each position that starts a pair: every one but the last.
  const auto from = std::max<std::int64_t>(wordPosition_ - 1, 0);
  wordPosition_ += static_cast<std::int64_t>(size);
  const std::int64_t to = wordPosition_ - 1;
  if (to > from) progress_.write(from, to, out_);
  out_.flushIfDue();
  batchSize_ = 0;
}

void TableBuilder::storeBatchIds() {
  const std::size_t words = vocabulary_.size();
  if (auto* ids = std::get_if<Block<std::uint8_t>>(&ids_); ids && words > 0x100)
    ids_ = widened<std::uint16_t>(*ids, identified_);
  if (auto* ids = std::get_if<Block<std::uint16_t>>(&ids_); ids && words > 0x10000)
    ids_ = widened<std::uint32_t>(*ids, identified_);
  std::visit(
      [this](auto& ids) {
        using Id = std::remove_reference_t<decltype(ids[0])>;
        for (std::size_t i = 0; i < batchSize_; ++i)
          ids[identified_ + i] = static_cast<Id>(batchIds_[i]);
      },
      ids_);
  identified_ += batchSize_;
}

StateTable TableBuilder::finish(Block<char> spare) {
  const std::size_t entries = words_.size() - (lastWordIsNew_ ? 1 : 0);
  SuccessorLists lists = std::visit(
      [&](auto& ids) { return listSuccessors(std::move(ids), entries, std::move(spare)); }, ids_);
  // Each percentage made once, in the memory of the counts it is made from.
  Block<double> successorProbs =
      std::move(lists.counts)
          .widenedTo<double>(lists.records, [this](std::size_t, std::uint32_t count) {
            return percentOf(count, total_);
          });
  return StateTable(total_, std::move(words_), std::move(lists.starts), std::move(lists.successors),
                    std::move(successorProbs), std::move(lists.occurrences));
}
