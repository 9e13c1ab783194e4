#include "model/table_builder.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

// `ids` as wider ids, the first `identified` of them kept, the rest unwritten, in the
// same room.
template <class To, class From>
Block<To> widened(Block<From>& ids, std::size_t identified) {
  return std::move(ids).template widenedTo<To>(ids.size(), identified,
                                               [](std::size_t, From id) { return To{id}; });
}

// The table of a corpus of `total` words, from its words by id and their lists: each
// percentage made once, in the memory of the counts it is made from.
StateTable tableOf(std::int64_t total, WordList words, SuccessorLists lists) {
  Block<double> successorProbs =
      std::move(lists.counts)
          .widenedTo<double>(lists.records, [total](std::size_t, std::uint32_t count) {
            return percentOf(count, total);
          });
  return StateTable(total, std::move(words), std::move(lists.starts), std::move(lists.successors),
                    std::move(successorProbs), std::move(lists.occurrences));
}

}  // namespace

// The ids grow with the corpus itself, up to 4 bytes a word, and so does the sort they go to
// (SuccessorLists); everything else grows with the distinct words and pairs it holds.
TableBuilder::TableBuilder(std::int64_t mostWords) : mostWords_(mostWords) {}

std::span<char> TableBuilder::room(std::size_t bytes) {
  if (bytes > SIZE_MAX - openBytes_) throw std::bad_alloc();
  const std::span<char> room = vocabulary_.room(openBytes_ + bytes);
  room_ = room.data();
  return room.subspan(openBytes_);
}

void TableBuilder::append(std::size_t n) {
  assert(room_ != nullptr);
  const std::string_view text(room_, openBytes_ + n);
  // The open word holds no space: the search starts after it.
  const std::size_t wordStart =
      forEachEndedWord(text, openBytes_, [this](TextWord word) { add(word); });
  identifyPending();  // before the open word moves down over the words of this text
  openBytes_ = text.size() - wordStart;
  char* const open = vocabulary_.room(0).data();
  if (openBytes_ > 0 && open != text.data() + wordStart)
    std::memmove(open, text.data() + wordStart, openBytes_);
  room_ = nullptr;
  textBytes_ += n;
  if (!workersChosen_ && textBytes_ >= kLeastTextForWorkers) {
    workersChosen_ = true;
    workers_ = Workers::forThisProcess();
  }
}

void TableBuilder::finishText() {
  const char* const open = vocabulary_.room(openBytes_).data();
  add(TextWord{std::string_view(open, openBytes_), openBytes_});
  openBytes_ = 0;
}

void TableBuilder::identifyPending() {
  for (; pendingFrom_ < added_; ++pendingFrom_) identify(pending_[pendingFrom_ % kAhead]);
  storeBatchIds();
}

void TableBuilder::storeBatchIds() {
  if (batchSize_ == 0) return;
  if (static_cast<std::int64_t>(identified_ + batchSize_) > mostWords_)
    throw std::length_error("too many words");
  lastId_ = batchIds_[batchSize_ - 1];
  const std::size_t words = vocabulary_.size();
  if (auto* ids = std::get_if<Block<std::uint8_t>>(&ids_); ids && words > 0x100)
    ids_ = widened<std::uint16_t>(*ids, identified_);
  if (auto* ids = std::get_if<Block<std::uint16_t>>(&ids_); ids && words > 0x10000)
    ids_ = widened<std::uint32_t>(*ids, identified_);
  std::visit(
      [this](auto& ids) {
        using Id = std::remove_reference_t<decltype(ids[0])>;
        ids.makeRoom(identified_, batchSize_);
        for (std::size_t i = 0; i < batchSize_; ++i)
          ids[identified_ + i] = static_cast<Id>(batchIds_[i]);
      },
      ids_);
  identified_ += batchSize_;
  batchSize_ = 0;
}

SuccessorLists TableBuilder::listAll(WordList& words, const ListingStep& step) {
  // The room the ids and the words grew with goes back before the counts are made beside
  // them: on a corpus of distinct words, that is where training peaks.
  std::visit([this](auto& ids) { ids.resize(identified_); }, ids_);
  vocabulary_.shrinkRoom();
  // The entries' occurrences at every position but the last.
  std::vector<std::int64_t> occurrences = vocabulary_.counts();
  --occurrences[lastId_];
  if (lastWordIsNew_) occurrences.pop_back();
  // Named one by one: clang 14 cannot capture a structured binding in the lambda below.
  std::pair<WordList, Block<char>> parts = std::move(vocabulary_).takeApart();
  words = std::move(parts.first);
  words.shrinkToFit();
  Block<char> spare = std::move(parts.second);
  return std::visit(
      [&](auto& ids) {
        return listSuccessors(std::move(ids), std::move(occurrences), std::move(spare), step,
                              workers_.get());
      },
      ids_);
}

StateTable TableBuilder::finish(Output& out) {
  identifyPending();
  assert(identified_ >= 1);
  const auto total = static_cast<std::int64_t>(identified_);
  // A progress line for each position that starts a pair: every one but the last.
  ProgressLine progress(total);
  std::int64_t written = 0;  // lines
  const auto writeUpTo = [&](std::int64_t to) {
    constexpr std::int64_t kStretch = 1024;  // of lines, after each of which output may be due
    while (written < to) {
      const std::int64_t next = std::min(written + kStretch, to);
      progress.write(written, next, out);
      out.flushIfDue();
      written = next;
    }
  };
  const auto lines = static_cast<double>(total - 1);
  // A line is never written past the last but one, whatever the fraction told.
  const auto step = [&](double done) {
    writeUpTo(std::min(total - 1, static_cast<std::int64_t>(done * lines)));
  };

  WordList words;
  SuccessorLists lists = listAll(words, step);
  // The workers end while the table is made, and are waited for once it is.
  if (workers_ != nullptr) workers_->release();
  writeUpTo(total - 1);
  progress.finish(out);
  out.write("\ntotal words computed: ");
  out.writeDecimal(total);
  out.write('\n');
  out.flush();
  StateTable table = tableOf(total, std::move(words), std::move(lists));
  workers_.reset();
  return table;
}
