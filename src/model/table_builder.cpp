#include "model/table_builder.hpp"

#include <cassert>
#include <utility>

#include "model/memory_advice.hpp"
#include "model/pipeline.hpp"

namespace {

// A pass over the pairs of the groups, in order, reads each one's count from a slot
// anywhere in memory. So that the misses overlap, the slot of the pair a few places on is
// fetched before each pair is taken.
class PairPrefetcher {
 public:
  explicit PairPrefetcher(const PairGroups& groups) : groups_(groups) {}

  // Calls fetch(entry, word) for the pair `pair` + kStageDistance, if there is one. Called for
  // every pair in order.
  template <class Fetch>
  [[gnu::always_inline]] void prefetchFor(std::size_t pair, Fetch fetch) {
    const std::size_t ahead = pair + kStageDistance;
    if (ahead >= groups_.words.size()) return;
    while (groups_.starts[aheadEntry_ + 1] <= ahead) ++aheadEntry_;
    fetch(aheadEntry_, groups_.words[ahead]);
  }

 private:
  const PairGroups& groups_;
  std::uint32_t aheadEntry_ = 0;  // the entry of the pair fetched for
};

}  // namespace

// The lists grow with what they hold, distinct words and pairs, not with the corpus: room
// reserved for every corpus word would be address space that a limit, or a kernel that
// commits memory strictly, can refuse to a long corpus of few distinct words.
TableBuilder::TableBuilder(std::int64_t total, Output& out) : total_(total), out_(out) {}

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
  // ids_[0] is the last word of the block before: pair i ends at word i of this one. The
  // very first word of the corpus ends no pair.
  const std::size_t firstPair = wordPosition_ == 0 ? 1 : 0;
  // Each word's slot in the vocabulary is fetched; the word gets its id, and where its
  // entry's table lies is fetched; the slot of the pair that ends at the word is fetched;
  // and the pair is counted.
  const auto fetchWord = [this](std::size_t i) {
    keys_[i] = vocabulary_.keyOf(block_[i]);
    vocabulary_.prefetch(keys_[i]);
  };
  const auto identifyWord = [this](std::size_t i) {
    const auto [id, added] = vocabulary_.insert(block_[i].bytes, keys_[i]);
    if (added) successors_.addEntry();
    ids_[i + 1] = id;
    lastWordIsNew_ = added;  // of interest only after the very last word
    successors_.prefetch(id);
  };
  const auto fetchPair = [this, firstPair](std::size_t i) {
    if (i >= firstPair) successors_.prefetch(ids_[i], ids_[i + 1]);
  };
  const auto countPair = [this, firstPair](std::size_t i) {
    if (i >= firstPair && successors_.add(ids_[i], ids_[i + 1])) {
      firstPairs_.push_back(EntryWordPair{ids_[i], ids_[i + 1]});
    }
  };
  runStaggered<kStageDistance>(size, fetchWord, identifyWord, fetchPair, countPair);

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
  const std::size_t entries = vocabulary_.size() - (lastWordIsNew_ ? 1 : 0);
  PairGroups groups = groupByEntry(firstPairs_, entries);
  GrowingArray<EntryWordPair>().swap(firstPairs_);  // its memory is needed for the counts

  // The count of every pair of the groups, in their order.
  std::vector<std::int64_t> counts;
  reserveOnHugePages(counts, groups.words.size());
  counts.resize(groups.words.size());
  PairPrefetcher prefetcher(groups);
  std::size_t pair = 0;
  for (std::uint32_t entry = 0; entry < entries; ++entry) {
    for (const std::uint32_t word : groups.group(entry)) {
      prefetcher.prefetchFor(pair, [this](std::uint32_t aheadEntry, std::uint32_t aheadWord) {
        successors_.prefetch(aheadEntry, aheadWord);
      });
      counts[pair++] = successors_.count(entry, word);
    }
  }
  successors_.release();

  // The words, the very last one too when it has no entry, copied out of the text.
  WordList words;
  for (std::uint32_t id = 0; id < vocabulary_.size(); ++id) words.push_back(vocabulary_.word(id));
  vocabulary_ = WordIndex();
  return StateTable(total_, std::move(words), std::move(groups.starts), std::move(groups.words),
                    counts);
}
