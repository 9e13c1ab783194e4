#pragma once

// TableBuilder: builds the state table from the words of a corpus, given one at a time
// in order.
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

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/memory_advice.hpp"
#include "model/pair_groups.hpp"
#include "model/progress_line.hpp"
#include "model/state_table.hpp"
#include "model/successor_counts.hpp"
#include "model/word_index.hpp"
#include "model/words.hpp"
#include "output.hpp"

class TableBuilder {
 public:
  // REQUIRES: total >= 1, and exactly `total` words are added before finish().
  TableBuilder(std::int64_t total, Output& out);

  // Adds the next word; the words are counted a block at a time.
  void add(TextWord word) {
    block_[blockSize_++] = word;
    if (blockSize_ == kBlock) countBlock();
  }

  // Writes the last progress lines and the line "\ntotal words computed: N\n", flushes
  // the output, and returns the table.
  StateTable finish();

 private:
  static constexpr std::size_t kBlock = 1024;

  // Counts the words gathered in block_, and writes their progress lines.
  void countBlock();

  // Makes the table from the counts, which it frees as it goes.
  StateTable buildTable();

  const std::int64_t total_;
  Output& out_;
  WordIndex vocabulary_;
  SuccessorCounts successors_;              // by word id, which is also the entry's index
  GrowingArray<EntryWordPair> firstPairs_;  // in order of first occurrence
  bool lastWordIsNew_ = false;              // whether the latest word got a new id
  std::int64_t wordPosition_ = 0;           // of the block's first word
  ProgressLine progress_{total_};

  // The block being gathered, and what the pipeline works out for it.
  std::array<TextWord, kBlock> block_;
  std::size_t blockSize_ = 0;
  std::array<WordKey, kBlock> keys_;
  std::array<std::uint32_t, kBlock + 1> ids_{};
};
