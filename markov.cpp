#include "markov.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstddef>
#include <span>
#include <utility>

#include "successor_counts.hpp"

namespace {

constexpr int kProgressCells = 40;
constexpr std::string_view kProgressCell = "█";

// Eight bytes of text as one number, the first byte lowest.
std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The top bit of each byte of `bytes` that is a space, and no other bit. Exact: a space
// becomes a zero byte, and adding 0x7f to the low bits of a byte carries into its top bit
// unless they are all zero, without a borrow or carry crossing into the next byte.
std::uint64_t spacesIn(std::uint64_t bytes) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t x = bytes ^ 0x2020202020202020ULL;
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Calls visit(word) for each word of `text` split at single spaces, empty words included.
// The spaces are found eight bytes at a time: words are short, and a call to memchr for
// each would cost more than the search.
template <class Visit>
void forEachWord(std::string_view text, Visit visit) {
  const char* const data = text.data();
  std::size_t wordStart = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    for (std::uint64_t spaces = spacesIn(load8(data + i)); spaces != 0; spaces &= spaces - 1) {
      const std::size_t space = i + static_cast<std::size_t>(std::countr_zero(spaces)) / 8;
      visit(std::string_view(data + wordStart, space - wordStart));
      wordStart = space + 1;
    }
  }
  for (; i < text.size(); ++i) {
    if (data[i] == ' ') {
      visit(std::string_view(data + wordStart, i - wordStart));
      wordStart = i + 1;
    }
  }
  visit(std::string_view(data + wordStart, text.size() - wordStart));
}

// The number of spaces in `text`.
std::int64_t countSpaces(std::string_view text) {
  std::int64_t spaces = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // One bit in each byte at most, so the multiply gathers their sum into the top byte
    // (std::popcount would be a library call on a baseline x86-64 build).
    spaces += static_cast<std::int64_t>(((spacesIn(load8(text.data() + i)) >> 7) * 0x0101010101010101ULL) >> 56);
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
// positions as a block that holds it that many times over. The lines of a run are
// gathered until it ends or fills a block of kCopies lines, and whole blocks skip the
// output's buffer: the progress bytes outnumber all others, and copying them once more
// would only take time.
class ProgressLine {
 public:
  explicit ProgressLine(std::int64_t total) : total_(total) {}

  // Adds the lines for positions from, from + 1, ..., to - 1. Some may wait for the
  // next call, or for finish().
  void write(std::int64_t from, std::int64_t to, Output& out) {
    while (from < to) {
      if (from < shownFrom_ || from >= nextChange_) {
        finish(out);
        show(from);
      }
      const std::int64_t run = std::min(to, nextChange_) - from;
      from += run;
      waiting_ += run;
      for (; waiting_ >= kCopies; waiting_ -= kCopies) out.writeUnbuffered(copies(kCopies));
    }
  }

  // Writes the lines still waiting.
  void finish(Output& out) {
    if (waiting_ > 0) out.write(copies(waiting_));
    waiting_ = 0;
  }

 private:
  static constexpr std::int64_t kCopies = 2048;  // blocks of about 128 KiB

  void show(std::int64_t n) {
    const int cells = progressValue(n, total_, kProgressCells);
    const int percent = progressValue(n, total_, 100);
    block_ = "\r ";
    for (int i = 0; i < cells; ++i) block_ += kProgressCell;
    block_ += " - ";
    char digits[4];
    block_.append(digits, std::to_chars(digits, digits + sizeof digits, percent).ptr);
    length_ = block_.size();
    shownFrom_ = n;
    nextChange_ = std::min(nextStep(n, total_, kProgressCells), nextStep(n, total_, 100));
  }

  // `count` copies of the line, the block doubled until it holds them.
  std::string_view copies(std::int64_t count) {
    const std::size_t size = static_cast<std::size_t>(count) * length_;
    if (block_.size() < size) {
      block_.reserve(size);  // so that the copies below read from where they write
      while (block_.size() < size) block_.append(block_.data(), std::min(block_.size(), size - block_.size()));
    }
    return std::string_view(block_.data(), size);
  }

  const std::int64_t total_;
  std::int64_t shownFrom_ = 0;
  std::int64_t nextChange_ = 0;  // nothing shown yet
  std::string block_;            // the line, once or more
  std::size_t length_ = 0;       // of one line
  std::int64_t waiting_ = 0;     // lines of the current run not yet written
};

// Builds the state table from the words of a corpus, given one at a time in order.
//
// While the words come in, only counts are kept: each distinct word gets an id in order
// of first occurrence, which is also the index of its entry (only the very last word can
// have an id without an entry), each position counts its next word as a successor of its
// entry, and each (entry, successor) pair's first occurrence is logged. The table is made
// at the end: an entry's records are its pairs in log order, which is the order each word
// first followed the entry's word, and its count is the sum of theirs.
//
// On a large corpus both lookups of a position, its word's id and its pair's count, miss
// the cache. So the words are taken in blocks, and the lookups of a block run as a
// pipeline whose stages each fetch what a later one needs, so that many misses are in
// flight at once instead of one after another. The pipeline goes through the block in
// corpus order, so ids, counts and the log are what a word-by-word loop gives.
class TableBuilder {
 public:
  // `textEnd`, when given, is the end of the text that every word added lies in, so that
  // the bytes up to it may be read past a word's end.
  // REQUIRES: total >= 1, and exactly `total` words are added before finish().
  TableBuilder(std::int64_t total, Output& out, const char* textEnd = nullptr)
      : total_(total), out_(out), textEnd_(textEnd) {
    // Room for as many pairs as there can be, up to a bound: pages that are never written
    // take no memory, and the log never has to be copied as it grows.
    constexpr std::int64_t kReservedPairs = std::int64_t{1} << 24;
    firstPairs_.reserve(static_cast<std::size_t>(std::min(total - 1, kReservedPairs)));
  }

  void add(std::string_view word) {
    block_[blockSize_++] = word;
    if (blockSize_ == kBlock) countBlock();
  }

  StateTable finish() {
    countBlock();
    progress_.finish(out_);
    out_.write("\ntotal words computed: ");
    out_.writeDecimal(total_);
    out_.write('\n');
    out_.flush();
    return buildTable();
  }

 private:
  static constexpr std::size_t kBlock = 1024;
  static constexpr std::size_t kAhead = 8;  // words between a stage and the next

  struct Pair {
    std::uint32_t entry;
    std::uint32_t word;
  };

  void countBlock() {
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
        const auto readable = textEnd_ != nullptr ? static_cast<std::size_t>(textEnd_ - word.data()) : word.size();
        keys_[i] = WordIndex::keyOf(word, readable);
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
      if (start >= kAhead && start - kAhead < size) identifyWords(start - kAhead, stretch(start - kAhead));
      if (start >= 2 * kAhead && start - 2 * kAhead < size) {
        fetchPairs(std::max(start - 2 * kAhead, firstPair), stretch(start - 2 * kAhead));
      }
      if (start >= 3 * kAhead && start - 3 * kAhead < size) {
        countPairs(std::max(start - 3 * kAhead, firstPair), stretch(start - 3 * kAhead));
      }
    }
    // Pair i is at position wordPosition_ + i - 1, the position of its first word.
    const auto at = [this](std::size_t i) { return wordPosition_ + static_cast<std::int64_t>(i) - 1; };
    if (size > firstPair) progress_.write(at(firstPair), at(size), out_);
    out_.flushIfDue();

    wordPosition_ += static_cast<std::int64_t>(size);
    ids_[0] = ids_[size];
    blockSize_ = 0;
  }

  // Makes the table from the counts. The records are written entry after entry, in
  // memory order; what each needs from elsewhere, its count and its word, is prefetched a
  // few records ahead.
  StateTable buildTable() {
    constexpr std::size_t kPrefetchDistance = 8;
    const std::size_t entries = vocabulary_.size() - (lastWordIsNew_ ? 1 : 0);

    // The first pairs grouped by entry, each group still in order of first occurrence.
    std::vector<std::size_t> groupStart(entries + 1);
    for (const Pair& pair : firstPairs_) ++groupStart[pair.entry + 1];
    for (std::size_t id = 0; id < entries; ++id) groupStart[id + 1] += groupStart[id];
    std::vector<std::uint32_t> grouped(firstPairs_.size());  // the pairs' words
    {
      std::vector<std::size_t> next(groupStart.begin(), groupStart.end() - 1);
      for (const Pair& pair : firstPairs_) grouped[next[pair.entry]++] = pair.word;
    }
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

  const std::int64_t total_;
  Output& out_;
  const char* const textEnd_;
  WordIndex vocabulary_;
  SuccessorCounts successors_;       // by word id, which is also the entry's index
  std::vector<Pair> firstPairs_;     // in order of first occurrence
  bool lastWordIsNew_ = false;       // whether the latest word got a new id
  std::int64_t wordPosition_ = 0;    // of the block's first word
  ProgressLine progress_{total_};

  // The block being gathered, and what the pipeline works out for it.
  std::array<std::string_view, kBlock> block_;
  std::size_t blockSize_ = 0;
  std::array<WordIndex::Key, kBlock> keys_;
  std::array<std::uint32_t, kBlock + 1> ids_{};
};

}  // namespace

std::vector<std::string_view> textToWords(std::string_view text) {
  std::vector<std::string_view> words;
  forEachWord(text, [&words](std::string_view word) { words.push_back(word); });
  return words;
}

void printLoading(std::int64_t n, std::int64_t total, Output& out) {
  assert(0 <= n && n < total);
  ProgressLine line(total);
  line.write(n, n + 1, out);
  line.finish(out);
}

StateTable calcMarkovStates(const std::vector<std::string_view>& words, Output& out) {
  assert(!words.empty());
  TableBuilder builder(static_cast<std::int64_t>(words.size()), out);
  for (const std::string_view word : words) builder.add(word);
  return builder.finish();
}

WordIndex indexStates(const StateTable& states) {
  // In batches: the keys of a batch first, their slots prefetched, then the inserts.
  constexpr std::size_t kBatch = 64;
  WordIndex index;
  index.reserve(states.size());
  std::array<WordIndex::Key, kBatch> keys;
  for (std::size_t start = 0; start < states.size(); start += kBatch) {
    const std::size_t size = std::min(kBatch, states.size() - start);
    for (std::size_t i = 0; i < size; ++i) {
      keys[i] = WordIndex::keyOf(states[start + i].Word);
      index.prefetch(keys[i]);
    }
    for (std::size_t i = 0; i < size; ++i) {
      [[maybe_unused]] const auto [id, added] = index.insert(states[start + i].Word, keys[i]);
      assert(added);  // ids are positions only while the words are distinct
    }
  }
  return index;
}

StateTable Markov::train(std::string_view text, Output& out) const {
  const std::int64_t total = countSpaces(text) + 1;
  TableBuilder builder(total, out, text.data() + text.size());
  forEachWord(text, [&builder](std::string_view word) { builder.add(word); });
  return builder.finish();
}
