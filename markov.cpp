#include "markov.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <span>
#include <utility>

namespace {

constexpr int kProgressCells = 40;
constexpr std::string_view kProgressCell = "█";

// Calls visit(word) for each word of `text` split at single spaces, empty words included.
template <class Visit>
void forEachWord(std::string_view text, Visit visit) {
  const char* word = text.data();
  const char* const end = word + text.size();
  while (const void* space = word == end ? nullptr
                                         : std::memchr(word, ' ', static_cast<std::size_t>(end - word))) {
    const char* const stop = static_cast<const char*>(space);
    visit(std::string_view(word, static_cast<std::size_t>(stop - word)));
    word = stop + 1;
  }
  visit(std::string_view(word, static_cast<std::size_t>(end - word)));
}

// The number of spaces in `text`, eight bytes at a time.
std::int64_t countSpaces(std::string_view text) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  std::int64_t spaces = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, sizeof x);
    x ^= kSpaces;  // a space is now a zero byte
    // The top bit of each byte that is zero, exactly (no borrow crosses bytes), then the
    // sum of those bits, gathered into the top byte by the multiply.
    const std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
    spaces += static_cast<std::int64_t>(((zeros >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; i < text.size(); ++i) spaces += text[i] == ' ';
  return spaces;
}

double percentOf(std::int64_t count, std::int64_t total) {
  return static_cast<double>(count) / static_cast<double>(total) * 100;
}

// trunc(n / total * scale), the progress measure the line shows in cells and percent.
int progressValue(std::int64_t n, std::int64_t total, int scale) {
  return static_cast<int>(static_cast<double>(n) / static_cast<double>(total) * scale);
}

// The first position after `n` whose progressValue is higher. It starts from an estimate
// and settles by the exact measure, which never decreases as n grows.
std::int64_t nextStep(std::int64_t n, std::int64_t total, int scale) {
  const int value = progressValue(n, total, scale);
  const double estimate = std::ceil((value + 1.0) / scale * static_cast<double>(total));
  std::int64_t m = estimate < static_cast<double>(total) ? static_cast<std::int64_t>(estimate) : total;
  m = std::max(m, n + 1);
  while (m > n + 1 && progressValue(m - 1, total, scale) > value) --m;
  while (progressValue(m, total, scale) <= value) ++m;  // ends by m = total at the latest
  return m;
}

// The progress line for the positions of one corpus. Consecutive positions mostly show
// the same line, and one is written for every word, so the line is kept ready, rebuilt
// only at the positions where its cells or percentage change, and written for a run of
// positions as copies of a block that holds it several times over.
class ProgressLine {
 public:
  explicit ProgressLine(std::int64_t total) : total_(total) {}

  // Writes the lines for positions from, from + 1, ..., to - 1.
  void write(std::int64_t from, std::int64_t to, Output& out) {
    while (from < to) {
      if (from < shownFrom_ || from >= nextChange_) show(from);
      std::int64_t run = std::min(to, nextChange_) - from;
      from += run;
      for (; run >= kCopies; run -= kCopies) out.write(std::string_view(copies_.data(), kCopies * length_));
      out.write(std::string_view(copies_.data(), static_cast<std::size_t>(run) * length_));
    }
  }

 private:
  static constexpr std::int64_t kCopies = 16;
  static constexpr std::size_t kMaxLength = 2 + kProgressCells * kProgressCell.size() + 3 + 3;

  void show(std::int64_t n) {
    const int cells = progressValue(n, total_, kProgressCells);
    const int percent = progressValue(n, total_, 100);
    char* p = copies_.data();
    p = std::copy_n("\r ", 2, p);
    for (int i = 0; i < cells; ++i) p = std::copy(kProgressCell.begin(), kProgressCell.end(), p);
    p = std::copy_n(" - ", 3, p);
    p = std::to_chars(p, copies_.data() + kMaxLength, percent).ptr;
    length_ = static_cast<std::size_t>(p - copies_.data());
    for (std::int64_t copy = 1; copy < kCopies; ++copy) p = std::copy_n(copies_.data(), length_, p);
    shownFrom_ = n;
    nextChange_ = std::min(nextStep(n, total_, kProgressCells), nextStep(n, total_, 100));
  }

  const std::int64_t total_;
  std::int64_t shownFrom_ = 0;
  std::int64_t nextChange_ = 0;  // nothing shown yet
  std::array<char, kCopies * kMaxLength> copies_{};
  std::size_t length_ = 0;  // of one line
};

// Counts of (entry, following word) pairs: open addressing with linear probing on a
// mixed hash of the pair, exposed so that a slot can be prefetched ahead of its use.
// The count lives in the slot, so counting a pair touches one cache line.
class PairCounts {
 public:
  struct Pair {
    std::uint32_t entry;
    std::uint32_t word;
  };

  // Multiplicative: the top bits of the product, which pick the slot, depend on every bit
  // of the pair.
  static std::uint64_t hash(Pair pair) {
    const std::uint64_t x = std::uint64_t{pair.entry} << 32 | pair.word;
    return (x ^ (x >> 29)) * 0x9e3779b97f4a7c15ULL;
  }

  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash >> shift_]);
  }

  // Counts one more `pair`; true when it is the first.
  bool add(Pair pair, std::uint64_t hash) {
    if (size_ == growAt_) [[unlikely]] grow();
    Slot& slot = slots_[locate(pair, hash)];
    if (slot.entryPlusOne != 0) {
      ++slot.count;
      return false;
    }
    slot = Slot{pair.entry + 1, pair.word, 1};
    ++size_;
    return true;
  }

  // REQUIRES: `pair` was added.
  std::int64_t count(Pair pair, std::uint64_t hash) const { return slots_[locate(pair, hash)].count; }

 private:
  struct Slot {
    std::uint32_t entryPlusOne;  // 0 marks an empty slot
    std::uint32_t word;
    std::int64_t count;
  };

  std::size_t next(std::size_t slot) const { return (slot + 1) & mask_; }

  std::size_t locate(Pair pair, std::uint64_t hash) const {
    std::size_t i = hash >> shift_;
    while (slots_[i].entryPlusOne != 0 &&
           (slots_[i].entryPlusOne != pair.entry + 1 || slots_[i].word != pair.word)) {
      i = next(i);
    }
    return i;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    mask_ = slots_.size() - 1;
    // Three quarters full at most: four slots share a cache line, so probes stay short.
    growAt_ = slots_.size() / 4 * 3;
    for (const Slot& slot : old) {
      if (slot.entryPlusOne != 0) {
        slots_[locate(Pair{slot.entryPlusOne - 1, slot.word},
                      hash(Pair{slot.entryPlusOne - 1, slot.word}))] = slot;
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;          // 64 - log2(slots_.size())
  std::size_t mask_ = 0;    // slots_.size() - 1
  std::size_t growAt_ = 0;  // the size that makes the slots three quarters full
};

// Builds the state table from the words of a corpus, given one at a time in order.
//
// While the words come in, only counts are kept: each distinct word gets an id in order
// of first occurrence, which is also the index of its entry (only the very last word can
// have an id without an entry), each position counts its entry and its (entry, next word)
// pair, and each pair's first occurrence is logged. The records are made at the end, in
// log order, which is the order each word first followed its entry.
//
// On a large corpus both lookups of a position, its word's id and its pair's count, miss
// the cache. So the words are taken in blocks, and each step runs over a whole block in a
// short loop of its own: the slots it will touch are prefetched a little ahead, and many
// misses are in flight at once instead of one after another. Every step goes through the
// block in corpus order, so ids, counts and the log are what a word-by-word loop gives.
class TableBuilder {
 public:
  // REQUIRES: total >= 1, and exactly `total` words are added before finish().
  TableBuilder(std::int64_t total, Output& out) : total_(total), out_(out) {}

  void add(std::string_view word) {
    block_[blockSize_++] = word;
    if (blockSize_ == kBlock) countBlock();
  }

  StateTable finish() {
    countBlock();
    out_.write("\ntotal words computed: ");
    out_.writeDecimal(total_);
    out_.write('\n');
    out_.flush();
    return buildTable();
  }

 private:
  static constexpr std::size_t kBlock = 1024;
  static constexpr std::size_t kAhead = 8;  // words between a slot's fetch and its use
  static constexpr std::size_t kPrefetchDistance = 8;

  void countBlock() {
    const std::size_t size = blockSize_;
    // ids_[0] is the last word of the block before: pair j ends at word j of this one.
    const std::size_t firstPair = wordPosition_ == 0 ? 1 : 0;
    // One pass, three stages a fixed distance apart: word i's slot in the vocabulary is
    // fetched; word i - kAhead gets its id, which makes the pair that ends at it, whose
    // slot is fetched in turn; and that pair, kAhead words later still, is counted.
    for (std::size_t i = 0; i < size + 2 * kAhead; ++i) {
      if (i < size) {
        keys_[i] = WordIndex::keyOf(block_[i]);
        vocabulary_.prefetch(keys_[i]);
      }
      if (const std::size_t j = i - kAhead; i >= kAhead && j < size) {
        const auto [id, added] = vocabulary_.insert(block_[j], keys_[j]);
        ids_[j + 1] = id;
        // A new word gets an entry unless it is the very last; new ids come in order, so
        // the new id is the number of entries so far.
        if (added && wordPosition_ + static_cast<std::int64_t>(j) != total_ - 1) entryCounts_.push_back(0);
        if (j >= firstPair) {
          hashes_[j] = PairCounts::hash(PairCounts::Pair{ids_[j], id});
          pairCounts_.prefetch(hashes_[j]);
          __builtin_prefetch(&entryCounts_[ids_[j]]);
        }
      }
      if (const std::size_t k = i - 2 * kAhead; i >= 2 * kAhead && k >= firstPair && k < size) {
        const PairCounts::Pair pair{ids_[k], ids_[k + 1]};
        ++entryCounts_[pair.entry];
        if (pairCounts_.add(pair, hashes_[k])) firstPairs_.push_back(pair);
      }
    }
    // Pair j is at position wordPosition_ + j - 1, the position of its first word.
    const auto at = [this](std::size_t j) { return wordPosition_ + static_cast<std::int64_t>(j) - 1; };
    if (size > firstPair) progress_.write(at(firstPair), at(size), out_);
    out_.flushIfDue();

    wordPosition_ += static_cast<std::int64_t>(size);
    ids_[0] = ids_[size];
    blockSize_ = 0;
  }

  // Makes the table from the counts. The records are written entry after entry, in
  // memory order; what each needs from elsewhere, its pair's count and its word, is
  // prefetched a few records ahead.
  StateTable buildTable() {
    StateTable states(entryCounts_.size());
    for (std::uint32_t id = 0; id < states.size(); ++id) {
      states[id].Word = vocabulary_.word(id);
      states[id].Count = entryCounts_[id];
      states[id].Prob = percentOf(entryCounts_[id], total_);
    }

    // The first pairs grouped by entry, each group still in order of first occurrence.
    std::vector<std::size_t> groupStart(states.size() + 1);
    for (const PairCounts::Pair& pair : firstPairs_) ++groupStart[pair.entry + 1];
    for (std::size_t id = 0; id < states.size(); ++id) groupStart[id + 1] += groupStart[id];
    std::vector<PairCounts::Pair> grouped(firstPairs_.size());
    {
      std::vector<std::size_t> next(groupStart.begin(), groupStart.end() - 1);
      for (const PairCounts::Pair& pair : firstPairs_) grouped[next[pair.entry]++] = pair;
    }
    std::vector<PairCounts::Pair>().swap(firstPairs_);  // its memory is needed for the records

    // A successor's word is copied from its own entry, already built, unless it has none.
    const auto wordOf = [&](std::uint32_t id) -> std::string_view {
      return id < states.size() ? std::string_view(states[id].Word) : vocabulary_.word(id);
    };
    std::size_t i = 0;
    for (std::uint32_t id = 0; id < states.size(); ++id) {
      std::vector<State>& records = states[id].NextStates;
      records.resize(groupStart[id + 1] - groupStart[id]);
      for (State& record : records) {
        if (i + kPrefetchDistance < grouped.size()) {
          const PairCounts::Pair ahead = grouped[i + kPrefetchDistance];
          pairCounts_.prefetch(PairCounts::hash(ahead));
          if (ahead.word < states.size()) __builtin_prefetch(&states[ahead.word]);
        }
        const PairCounts::Pair pair = grouped[i++];
        record.Word = wordOf(pair.word);
        record.Count = pairCounts_.count(pair, PairCounts::hash(pair));
        record.Prob = percentOf(record.Count, total_);
      }
    }
    return states;
  }

  const std::int64_t total_;
  Output& out_;
  WordIndex vocabulary_;
  std::vector<std::int64_t> entryCounts_;  // by id
  PairCounts pairCounts_;
  std::vector<PairCounts::Pair> firstPairs_;  // in order of first occurrence
  std::int64_t wordPosition_ = 0;             // of the block's first word
  ProgressLine progress_{total_};

  // The block being gathered, and what each step works out for it.
  std::array<std::string_view, kBlock> block_;
  std::size_t blockSize_ = 0;
  std::array<WordIndex::Key, kBlock> keys_;
  std::array<std::uint32_t, kBlock + 1> ids_{};
  std::array<std::uint64_t, kBlock> hashes_;
};

}  // namespace

std::vector<std::string_view> textToWords(std::string_view text) {
  std::vector<std::string_view> words;
  forEachWord(text, [&words](std::string_view word) { words.push_back(word); });
  return words;
}

void printLoading(std::int64_t n, std::int64_t total, Output& out) {
  assert(0 <= n && n < total);
  ProgressLine(total).write(n, n + 1, out);
}

StateTable calcMarkovStates(const std::vector<std::string_view>& words, Output& out) {
  assert(!words.empty());
  TableBuilder builder(static_cast<std::int64_t>(words.size()), out);
  for (const std::string_view word : words) builder.add(word);
  return builder.finish();
}

WordIndex indexStates(const StateTable& states) {
  WordIndex index;
  for (const State& entry : states) {
    [[maybe_unused]] const auto [id, added] = index.insert(entry.Word, WordIndex::keyOf(entry.Word));
    assert(added);  // ids are positions only while the words are distinct
  }
  return index;
}

StateTable Markov::train(std::string_view text, Output& out) const {
  const std::int64_t total = countSpaces(text) + 1;
  TableBuilder builder(total, out);
  forEachWord(text, [&builder](std::string_view word) { builder.add(word); });
  return builder.finish();
}
