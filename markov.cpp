#include "markov.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <utility>

namespace {

constexpr int kProgressCells = 40;
constexpr std::string_view kProgressCell = "█";
constexpr std::int64_t kPositionsPerClockCheck = 4096;

// Calls visit(word) for each word of `text` split at single spaces, empty words included.
template <class Visit>
void forEachWord(std::string_view text, Visit visit) {
  for (std::size_t end; (end = text.find(' ')) != std::string_view::npos;) {
    visit(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  visit(text);
}

State newState(std::string_view word, std::int64_t count) {
  State state;
  state.Word = word;
  state.Count = count;
  return state;
}

double percentOf(std::int64_t count, std::int64_t total) {
  return static_cast<double>(count) / static_cast<double>(total) * 100;
}

// The progress line, rebuilt only when its cells or its percentage change: consecutive
// positions mostly show the same line, and one is written for every word.
class ProgressLine {
 public:
  void write(std::int64_t n, std::int64_t total, Output& out) {
    const double fraction = static_cast<double>(n) / static_cast<double>(total);
    const auto cells = static_cast<int>(fraction * kProgressCells);
    const auto percent = static_cast<int>(fraction * 100);
    if (cells != cells_ || percent != percent_) rebuild(cells, percent);
    out.write(std::string_view(line_.data(), length_));
  }

 private:
  void rebuild(int cells, int percent) {
    cells_ = cells;
    percent_ = percent;
    char* p = line_.data();
    p = std::copy_n("\r ", 2, p);
    for (int i = 0; i < cells; ++i) p = std::copy(kProgressCell.begin(), kProgressCell.end(), p);
    p = std::copy_n(" - ", 3, p);
    p = std::to_chars(p, line_.data() + line_.size(), percent).ptr;
    length_ = static_cast<std::size_t>(p - line_.data());
  }

  int cells_ = -1;
  int percent_ = -1;
  std::array<char, 2 + kProgressCells * kProgressCell.size() + 3 + 3> line_{};
  std::size_t length_ = 0;
};

// A fixed-size queue: the work of a stage waits here until the memory it will touch has
// been prefetched.
template <class T, std::size_t N>
class Lookahead {
 public:
  bool full() const { return size_ == N; }
  bool empty() const { return size_ == 0; }
  void push(const T& item) { items_[(head_ + size_++) % N] = item; }
  T pop() {
    --size_;
    return items_[head_++ % N];
  }

 private:
  std::array<T, N> items_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// An index from (entry, following word) pairs to the position of their successor record
// in the entry's list. Open addressing with linear probing on a multiplicative hash of
// the pair; the hash is exposed so that slots can be prefetched ahead of use.
class PairIndex {
 public:
  struct Pair {
    std::uint32_t entry;
    std::uint32_t word;
  };

  static std::uint64_t hash(Pair pair) {
    std::uint64_t x = std::uint64_t{pair.entry} << 32 | pair.word;
    x ^= x >> 31;
    x *= 0x9e3779b97f4a7c15ULL;
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ULL;
    return x ^ (x >> 32);
  }

  void prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash >> shift_]);
  }

  // The record of `pair` and false, or, when the pair is new, `newRecord` and true.
  std::pair<std::uint32_t, bool> insert(Pair pair, std::uint64_t hash, std::uint32_t newRecord) {
    // Grow at three quarters full: the slots are small, so a probe sequence mostly stays
    // within one cache line.
    if (4 * (size_ + 1) > 3 * slots_.size()) grow();
    std::size_t i = hash >> shift_;
    for (; slots_[i].entryPlusOne != 0; i = next(i)) {
      const Slot& slot = slots_[i];
      if (slot.entryPlusOne == pair.entry + 1 && slot.word == pair.word) return {slot.record, false};
    }
    slots_[i] = Slot{pair.entry + 1, pair.word, newRecord};
    ++size_;
    return {newRecord, true};
  }

 private:
  struct Slot {
    std::uint32_t entryPlusOne;  // 0 marks an empty slot
    std::uint32_t word;
    std::uint32_t record;
  };

  std::size_t next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    for (const Slot& slot : old) {
      if (slot.entryPlusOne == 0) continue;
      std::size_t i = hash(Pair{slot.entryPlusOne - 1, slot.word}) >> shift_;
      while (slots_[i].entryPlusOne != 0) i = next(i);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  int shift_ = 64;
};

// Builds the state table from the words of a corpus, given one at a time in order.
//
// A word's way through the builder has two steps that miss the cache on a large corpus:
// finding its id in the vocabulary, and finding the record of the pair it ends in the
// pair index. Each step waits in a short queue while its slot is prefetched, so that
// many misses are in flight at once instead of one after another. Entry and record
// contents, and so their order, depend only on the order in which each queue is
// drained, which is the order of the corpus.
//
// Vocabulary ids are given in order of first occurrence, so a word's id is also the
// index of its entry; only the very last word can have an id without an entry.
class TableBuilder {
 public:
  // REQUIRES: total >= 1, and exactly `total` words are added before finish().
  TableBuilder(std::int64_t total, Output& out) : total_(total), out_(out) {}

  void add(std::string_view word) {
    if (words_.full()) resolveWord(words_.pop());
    const std::uint64_t hash = WordIndex::hash(word);
    vocabulary_.prefetch(hash);
    words_.push(PendingWord{word, hash});
  }

  StateTable finish() {
    while (!words_.empty()) resolveWord(words_.pop());
    while (!pairs_.empty()) countPair(pairs_.pop());
    for (State& entry : states_) {
      entry.Prob = percentOf(entry.Count, total_);
      for (State& successor : entry.NextStates) successor.Prob = percentOf(successor.Count, total_);
    }
    out_.write("\ntotal words computed: ");
    out_.writeDecimal(total_);
    out_.write('\n');
    out_.flush();
    return std::move(states_);
  }

 private:
  static constexpr std::size_t kLookahead = 16;

  struct PendingWord {
    std::string_view word;
    std::uint64_t hash;
  };
  struct PendingPair {
    PairIndex::Pair pair;
    std::uint64_t hash;
  };

  // Gives the word at the next position its id, creating its entry unless the position
  // is the last, and queues the pair it ends.
  void resolveWord(const PendingWord& pending) {
    const auto [id, added] = vocabulary_.insert(pending.word, pending.hash);
    if (added && wordPosition_ < total_ - 1) states_.push_back(newState(pending.word, 0));
    if (wordPosition_ > 0) {
      if (pairs_.full()) countPair(pairs_.pop());
      const PairIndex::Pair pair{previousId_, id};
      const std::uint64_t hash = PairIndex::hash(pair);
      successors_.prefetch(hash);
      pairs_.push(PendingPair{pair, hash});
    }
    previousId_ = id;
    ++wordPosition_;
  }

  // Counts the entry at the next position and the record of the word after it.
  void countPair(const PendingPair& pending) {
    State& entry = states_[pending.pair.entry];
    const auto newRecord = static_cast<std::uint32_t>(entry.NextStates.size());
    const auto [record, added] = successors_.insert(pending.pair, pending.hash, newRecord);
    ++entry.Count;
    if (added) {
      entry.NextStates.push_back(newState(vocabulary_.word(pending.pair.word), 1));
    } else {
      ++entry.NextStates[record].Count;
    }
    progress_.write(pairPosition_, total_, out_);
    if (++pairPosition_ % kPositionsPerClockCheck == 0) out_.flushIfDue();
  }

  const std::int64_t total_;
  Output& out_;
  StateTable states_;
  WordIndex vocabulary_;
  PairIndex successors_;
  Lookahead<PendingWord, kLookahead> words_;
  Lookahead<PendingPair, kLookahead> pairs_;
  std::int64_t wordPosition_ = 0;
  std::int64_t pairPosition_ = 0;
  std::uint32_t previousId_ = 0;
  ProgressLine progress_;
};

}  // namespace

std::vector<std::string_view> textToWords(std::string_view text) {
  std::vector<std::string_view> words;
  forEachWord(text, [&words](std::string_view word) { words.push_back(word); });
  return words;
}

void printLoading(std::int64_t n, std::int64_t total, Output& out) {
  assert(0 <= n && n < total);
  ProgressLine().write(n, total, out);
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
    [[maybe_unused]] const auto [id, added] = index.insert(entry.Word, WordIndex::hash(entry.Word));
    assert(added);  // ids are positions only while the words are distinct
  }
  return index;
}

StateTable Markov::train(std::string_view text, Output& out) const {
  const auto total = static_cast<std::int64_t>(std::count(text.begin(), text.end(), ' ')) + 1;
  TableBuilder builder(total, out);
  forEachWord(text, [&builder](std::string_view word) { builder.add(word); });
  return builder.finish();
}
