#pragma once

// WordList: words kept in order, all their bytes in one block, so that a list of a million
// words is two allocations, not a million, and owes nothing to the text it came from. The
// block also holds room after the words for a text to be read into (room()): a word of that
// text pushed to the list moves down to the words' end, so that only the words kept take
// memory, and a word as long as the text is never copied into memory of its own.

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/block.hpp"

class WordList {
 public:
  WordList() = default;
  // The words that lie one after another in `bytes`, word i ending where ends[i] says.
  // REQUIRES: ends ascending, and ends.back() <= bytes.size()
  WordList(Block<char> bytes, std::vector<std::size_t> ends)
      : bytes_(std::move(bytes)), ends_(std::move(ends)), used_(ends_.empty() ? 0 : ends_.back()) {}

  // REQUIRES: `word` lies outside the list's bytes, or inside what room() gave since.
  void push_back(std::string_view word) {
    bytes_.makeRoom(used_, word.size());
    char* const end = bytes_.data() + used_;
    // A word of the room lies at the words' end or past it, and may overlap where it goes.
    if (!word.empty() && word.data() != end) std::memmove(end, word.data(), word.size());
    used_ += word.size();
    ends_.push_back(used_);
  }

  // `bytes` bytes just after the words, for a text to be read into. What is written there
  // stays until a word is pushed over it; room() called again may move the block, which
  // keeps every byte of it.
  std::span<char> room(std::size_t bytes) {
    bytes_.makeRoom(used_, bytes);
    return std::span(bytes_.data() + used_, bytes);
  }

  // Gives back the room beyond the words' bytes, without a copy.
  void shrinkRoom() { bytes_.resize(used_); }
  // The same, and the room for more words, which a copy of their ends gives back.
  void shrinkToFit() {
    shrinkRoom();
    ends_.shrink_to_fit();
  }

  // Word `i`, as bytes of this list.
  // REQUIRES: i < size()
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_.data() + begin, ends_[i] - begin);
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

 private:
  // The words, one after another, then room for more; never null, so that even an empty
  // word is bytes somewhere.
  Block<char> bytes_{0};
  std::vector<std::size_t> ends_;  // where each word ends in bytes_
  std::size_t used_ = 0;           // bytes of bytes_ that hold words
};
