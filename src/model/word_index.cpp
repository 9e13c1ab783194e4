#include "model/word_index.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kInitialSlots = 1024;

// Ids fit in 31 bits, and the slots, found by 32 bits of hash, stay within 2^32.
constexpr std::size_t kMostDistinctWords = std::size_t{1} << 31;

}  // namespace

ProbeStats WordIndex::probeStats() const {
  ProbeStats stats;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (isFull(i)) stats.add(home(slots_[i].tag), i, mask_);
  }
  return stats;
}

std::vector<std::int64_t> WordIndex::counts() const {
  std::vector<std::int64_t> counts(size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (isFull(i)) counts[slots_[i].idPlusOne - 1] = slots_[i].count;
  }
  return counts;
}

std::pair<WordList, Block<char>> WordIndex::takeApart() && {
  std::pair<WordList, Block<char>> parts(
      std::move(words_), std::move(slots_).reusedAs<char>(slots_.size() * sizeof(Slot)));
  *this = WordIndex(hashKey_);
  return parts;
}

void WordIndex::grow() {
  if (size() >= kMostDistinctWords) throw std::length_error("too many distinct words");
  const std::size_t old = slots_.size();
  const std::size_t slots = old == 0 ? kInitialSlots : 2 * old;
  // Three quarters full at most: the table stays small enough for the cache to hold much
  // of it, and probe sequences stay short.
  const std::size_t growAt = std::min(slots / 4 * 3, kMostDistinctWords);
  slots_.resize(slots);
  std::memset(static_cast<void*>(slots_.data() + old), 0, (slots - old) * sizeof(Slot));
  shift_ = 32 - std::countr_zero(slots);
  mask_ = slots - 1;
  growAt_ = growAt;
  if (old > 0) moveWords(old);
}

// The slots double in place. A slot's home is the top bits of its tag, so a word whose
// home was h has its home at 2h or 2h + 1 among twice as many slots, at or past the start
// of its run (the stretch of full slots it lies in), unless the run wraps past the last
// slot. So the runs are moved from the last to the first, each taken out whole before its
// words are put back, and a word lands only on a slot emptied or added by the doubling,
// never on one whose word has not moved yet.
// The runs at either end, which may be one run wrapped, are put back last, into a table
// where every other word has moved. No probe before then wraps: the words moved with homes
// from 2h on are at most those that lay from h to the last free slot, fewer than the
// slots from 2h to the end.
void WordIndex::moveWords(std::size_t old) {
  const auto takeOut = [this](std::size_t from, std::size_t to, std::vector<Slot>& into) {
    into.insert(into.end(), slots_.data() + from, slots_.data() + to);
    std::memset(static_cast<void*>(slots_.data() + from), 0, (to - from) * sizeof(Slot));
  };
  // A table at most three quarters full has free slots, so both searches stop.
  std::size_t firstFree = 0;
  while (isFull(firstFree)) ++firstFree;
  std::size_t lastFree = old - 1;
  while (isFull(lastFree)) --lastFree;
  std::vector<Slot> last;
  takeOut(0, firstFree, last);
  takeOut(lastFree + 1, old, last);
  std::vector<Slot> run;
  for (std::size_t end = lastFree; end > firstFree + 1;) {  // the runs below `end` are left
    if (!isFull(end - 1)) {
      --end;
      continue;
    }
    std::size_t begin = end - 1;
    while (isFull(begin - 1)) --begin;  // slot firstFree is free
    run.clear();
    takeOut(begin, end, run);
    for (const Slot& slot : run) place(slot);
    end = begin;
  }
  for (const Slot& slot : last) place(slot);
}

void WordIndex::place(const Slot& slot) {
  std::size_t i = home(slot.tag);
  while (isFull(i)) i = next(i);
  slots_[i] = slot;
}
