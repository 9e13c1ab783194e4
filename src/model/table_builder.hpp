#pragma once

// TableBuilder: builds the state table from the words of a corpus, given one at a time
// in order.
//
// While the words come in, each gets an id, in order of first occurrence, which is also
// the index of its entry (only the very last word can have an id without an entry), and
// the ids are kept in corpus order, each as narrow as the vocabulary so far allows: 1 byte
// a word up to 2^8 distinct words, 2 up to 2^16, 4 beyond, the ids so far widened in place
// when the vocabulary outgrows them. (With 4 bytes throughout, 200M words of one letter
// peaked at 1528 MiB, 50M spaces at 383 MiB and the King James Bible ×100 at 753 MiB;
// narrow, at 574, 97 and 584: peak resident memory by /usr/bin/time -v, answers the text's
// word and 1000.) Once the words are in, they are copied out of the text, or kept in it
// (finishWords), and their index goes. The table is made from the ids at the end
// (SuccessorLists): an entry's records are the words that followed it, in the order each
// first did, and its count is its occurrences.
//
// On a large corpus a word's slot in the index misses the cache. So the words are taken in
// batches, and the lookups of a batch run as a pipeline that fetches each slot a stage
// before it is read, so that many misses are in flight at once instead of one after
// another. The pipeline goes through the batch in corpus order, so the ids are what a
// word-by-word loop gives. (Without the fetches ahead, each key made and looked up in
// turn, a whole run takes 14, 10, 7 and 32 % longer on the fortunes text x4 and x2, Zipf
// 1M and Zipf 10M, and 9, 7, 6 and 63 % in an earlier round; see the README's ledger.)
//
// A corpus has fewer than 2^32 words (kMostWords): the ids of more would take 16 GiB, and
// the successors' counts are 32 bits. A larger one is refused before training starts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "model/block.hpp"
#include "model/progress_line.hpp"
#include "model/state_table.hpp"
#include "model/word_index.hpp"
#include "model/word_list.hpp"
#include "model/words.hpp"
#include "output.hpp"

class TableBuilder {
 public:
  // The words are identified a batch of this many at a time.
  static constexpr std::size_t kBatch = 1024;
  // The most words a corpus may have.
  static constexpr std::int64_t kMostWords = std::int64_t{UINT32_MAX};

  // REQUIRES: total >= 1, and exactly `total` words are added before finishWords().
  // Throws std::length_error("too many words") when total > kMostWords.
  TableBuilder(std::int64_t total, Output& out);

  // Adds the next word.
  void add(TextWord word) {
    batch_[batchSize_++] = word;
    if (batchSize_ == kBatch) identifyBatch();
  }

  // Writes the last progress lines and the line "\ntotal words computed: N\n", flushes
  // the output, and copies the words out: the text they lie in may go once it returns.
  // Given the memory of that text, it moves the words to its front instead and keeps them
  // there, when they take more bytes than the sort by first word would take of it. It
  // returns the memory no longer needed, for finish(): the text, or nothing. (Copied out,
  // one word of 500 MB peaked at 955 MiB; kept, at 479, measured the same way.)
  // REQUIRES: the words added lie in `text`, if it is given.
  Block<char> finishWords(Block<char> text = Block<char>());

  // The table. `spare` is memory no longer needed, such as the text once the words are
  // in, which making the table takes before memory of its own.
  // REQUIRES: finishWords() was called, and finish() was not.
  StateTable finish(Block<char> spare = Block<char>());

 private:
  // The ids of every word, in corpus order, as wide as the vocabulary needs.
  using Ids = std::variant<Block<std::uint8_t>, Block<std::uint16_t>, Block<std::uint32_t>>;

  // Identifies the words gathered in batch_, and writes their progress lines.
  void identifyBatch();
  // The words, moved to the front of the text they lie in, `text`.
  WordList keptInText(Block<char>&& text) const;
  // Widens ids_ if the vocabulary has outgrown them, then stores the batch's ids.
  void storeBatchIds();

  const std::int64_t total_;
  Output& out_;
  WordIndex vocabulary_;
  Ids ids_;
  std::size_t identified_ = 0;       // words with an id so far
  bool lastWordIsNew_ = false;       // whether the latest word got a new id
  std::size_t vocabularyBytes_ = 0;  // of all distinct words
  WordList words_;                   // by id, once the words are in
  std::int64_t wordPosition_ = 0;    // of the batch's first word
  ProgressLine progress_{total_};

  // The batch being gathered, and the words' keys.
  std::array<TextWord, kBatch> batch_;
  std::size_t batchSize_ = 0;
  std::array<WordKey, kBatch> keys_;
  std::array<std::uint32_t, kBatch> batchIds_;
};
