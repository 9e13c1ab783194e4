#include "table_builder.hpp"

#include <algorithm>

namespace {

double percentOf(std::int64_t count, std::int64_t total) {
  return static_cast<double>(count) / static_cast<double>(total) * 100;
}

}  // namespace

TableBuilder::TableBuilder(std::int64_t total, Output& out, const char* textEnd)
    : total_(total), out_(out), textEnd_(textEnd) {
  // Room for as many pairs and words as there can be, up to bounds: pages that are never
  // written take no memory, and the lists never have to be copied as they grow.
  constexpr std::int64_t kReservedPairs = std::int64_t{1} << 24;
  constexpr std::int64_t kReservedWords = std::int64_t{1} << 22;
  firstPairs_.reserve(static_cast<std::size_t>(std::min(total - 1, kReservedPairs)));
  const auto words = static_cast<std::size_t>(std::min(total, kReservedWords));
  vocabulary_.reserveWordList(words);
  successors_.reserveEntries(words);
}

StateTable TableBuilder::finish() {
  countBlock();
  progress_.finish(out_);
  out_.write("\ntotal words computed: ");
  out_.writeDecimal(total_);
  out_.write('\n');
  out_.flush();
  return buildTable();
}

void TableBuilder::countBlock() {
  const std::size_t size = blockSize_;
  // ids_[0] is the last word of the block before: pair i ends at word i of this one.
  const std::size_t firstPair = wordPosition_ == 0 ? 1 : 0;
  // Four stages, each a short loop over a stretch of kAhead words, run a stretch apart:
  // the words' slots in the vocabulary are fetched; the words get their ids, and where
  // the tables of their entries lie is fetched; the slots of the pairs that end at the
  // words are fetched; and the pairs are counted.
  const auto fetchWords = [this](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const std::string_view word = block_[i];
      const auto readable =
          textEnd_ != nullptr ? static_cast<std::size_t>(textEnd_ - word.data()) : word.size();
      keys_[i] = vocabulary_.keyOf(word, readable);
      vocabulary_.prefetch(keys_[i]);
    }
  };
  const auto identifyWords = [this](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const auto [id, added] = vocabulary_.insert(block_[i], keys_[i]);
      if (added) successors_.addEntry();
      ids_[i + 1] = id;
      lastWordIsNew_ = added;  // of interest only after the very last word
      successors_.prefetch(id);
    }
  };
  const auto fetchPairs = [this](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) successors_.prefetch(ids_[i], ids_[i + 1]);
  };
  const auto countPairs = [this](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (successors_.add(ids_[i], ids_[i + 1])) firstPairs_.push_back(Pair{ids_[i], ids_[i + 1]});
    }
  };
  const auto stretch = [size](std::size_t start) { return std::min(start + kAhead, size); };
  for (std::size_t start = 0; start < size + 3 * kAhead; start += kAhead) {
    if (start < size) fetchWords(start, stretch(start));
    if (start >= kAhead && start - kAhead < size)
      identifyWords(start - kAhead, stretch(start - kAhead));
    if (start >= 2 * kAhead && start - 2 * kAhead < size) {
      fetchPairs(std::max(start - 2 * kAhead, firstPair), stretch(start - 2 * kAhead));
    }
    if (start >= 3 * kAhead && start - 3 * kAhead < size) {
      countPairs(std::max(start - 3 * kAhead, firstPair), stretch(start - 3 * kAhead));
    }
  }
  // Pair i is at position wordPosition_ + i - 1, the position of its first word.
  const auto at = [this](std::size_t i) {
    return wordPosition_ + static_cast<std::int64_t>(i) - 1;
  };
  if (size > firstPair) progress_.write(at(firstPair), at(size), out_);
  out_.flushIfDue();

  wordPosition_ += static_cast<std::int64_t>(size);
  ids_[0] = ids_[size];
  blockSize_ = 0;
}

StateTable TableBuilder::buildTable() {
  constexpr std::size_t kPrefetchDistance = 8;
  const std::size_t entries = vocabulary_.size() - (lastWordIsNew_ ? 1 : 0);

  // The first pairs grouped by entry, each group still in order of first occurrence.
  // Counted and summed, groupStart[id] is where group id ends. The pairs are then placed
  // from the last one back, each just before those of its group placed already, which
  // leaves groupStart[id] where the group starts.
  std::vector<std::size_t> groupStart(entries + 1);
  for (const Pair& pair : firstPairs_) ++groupStart[pair.entry];
  for (std::size_t id = 1; id <= entries; ++id) groupStart[id] += groupStart[id - 1];
  std::vector<std::uint32_t> grouped(firstPairs_.size());  // the pairs' words
  for (auto pair = firstPairs_.rbegin(); pair != firstPairs_.rend(); ++pair)
    grouped[--groupStart[pair->entry]] = pair->word;
  std::vector<Pair>().swap(firstPairs_);  // its memory is needed for the records

  StateTable states(entries);
  for (std::uint32_t id = 0; id < entries; ++id) states[id].Word = vocabulary_.word(id);
  // A successor's word is copied from its own entry, already built, unless it has none.
  const auto wordOf = [&](std::uint32_t id) -> std::string_view {
    return id < entries ? std::string_view(states[id].Word) : vocabulary_.word(id);
  };
  std::size_t i = 0;
  std::uint32_t aheadEntry = 0;  // the entry of record i + kPrefetchDistance
  for (std::uint32_t id = 0; id < entries; ++id) {
    State& entry = states[id];
    entry.NextStates.resize(groupStart[id + 1] - groupStart[id]);
    entry.Count = 0;
    for (State& record : entry.NextStates) {
      if (const std::size_t ahead = i + kPrefetchDistance; ahead < grouped.size()) {
        while (groupStart[aheadEntry + 1] <= ahead) ++aheadEntry;
        successors_.prefetch(aheadEntry, grouped[ahead]);
        if (grouped[ahead] < entries) __builtin_prefetch(&states[grouped[ahead]]);
      }
      const std::uint32_t word = grouped[i++];
      record.Word = wordOf(word);
      record.Count = successors_.count(id, word);
      record.Prob = percentOf(record.Count, total_);
      entry.Count += record.Count;
    }
    entry.Prob = percentOf(entry.Count, total_);
  }
  return states;
}
