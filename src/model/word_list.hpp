#pragma once

// WordList: words kept in order, all their bytes in one string, so that a list of a million
// words is two allocations, not a million, and owes nothing to the text it came from.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class WordList {
 public:
  WordList() = default;

  // Room for `words` more words of `bytes` bytes in all.
  void reserve(std::size_t words, std::size_t bytes) {
    bytes_.reserve(bytes_.size() + bytes);
    ends_.reserve(ends_.size() + words);
  }

  void push_back(std::string_view word) {
    bytes_.append(word);
    ends_.push_back(bytes_.size());
  }

  // Word `i`, as bytes of this list.
  // REQUIRES: i < size()
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }

 private:
  std::string bytes_;              // the words, one after another
  std::vector<std::size_t> ends_;  // where each word ends in bytes_
};
