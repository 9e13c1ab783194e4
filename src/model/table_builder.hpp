#pragma once

// TableBuilder: builds the state table from the words of a corpus, given one at a time in
// order, or from its text as it is read, chunk by chunk (room() and append()).
//
// Each word gets an id, in order of first occurrence, which is also the index of its entry
// (only the very last word can have an id without an entry), and is counted in its slot of
// the word index; the ids are kept in corpus order, each as narrow as the vocabulary so far
// allows: 1 byte a word up to 2^8 distinct words, 2 up to 2^16, 4 beyond, the ids so far
// widened in place when the vocabulary outgrows them, so that a long text of few distinct
// words takes a byte a word (the README's memory table). That is the one pass over
// the text: it is split, hashed, given ids and counted as each chunk comes in, while the
// chunk is in the cache, and of the text only each word's first occurrence stays, moved
// down to the words before it in the index's memory (word_index.hpp). The total of words is
// known once the text has ended, so the progress lines, which show each position against
// it, are written after that, spread over the making of the table (finish()), which keeps
// the output coming. The table is made from the ids at the end (SuccessorLists): an entry's
// records are the words that followed it, in the order each first did, and its count is its
// occurrences.
//
// On a large corpus a word's slot in the index misses the cache. So each word's key is made
// and its slot fetched as the word is added, while its bytes are in the cache, and the word
// is looked up kAhead words later, when the slot has come: many misses are in flight at once
// instead of one after another, and the words are still looked up in corpus order, so the
// ids are what a word-by-word loop gives. The fetches are made as each word is added, into
// a ring of kAhead words, rather than for a batch of words at a time, as they were when the
// text was held whole. (What the fetch buys: the ledger in CONTRIBUTING.md.)
//
// A corpus has fewer than 2^32 words (kMostWords): the successors' counts are 32 bits. A
// larger one is refused as the ids are stored, a batch at a time: by the end of the text
// appended with the word past the most, or by finish().

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "model/block.hpp"
#include "model/parallel.hpp"
#include "model/progress_line.hpp"
#include "model/state_table.hpp"
#include "model/successor_lists.hpp"
#include "model/word_index.hpp"
#include "model/word_list.hpp"
#include "model/words.hpp"
#include "output.hpp"

class TableBuilder {
 public:
  // A word is looked up this many words after its slot was fetched, by when the slot has
  // come from memory.
  static constexpr std::size_t kAhead = 64;
  // The words' ids are stored a batch of this many at a time.
  static constexpr std::size_t kBatch = 1024;
  // The most words a corpus may have.
  static constexpr std::int64_t kMostWords = std::int64_t{UINT32_MAX};
  // Text appended of at least this many bytes starts the workers that the sort and the
  // dedupe are split over (parallel.hpp), while the rest of the text comes in: well below
  // the text of the fewest pairs that are split (about 1.2 MiB for the dedupe's two parts),
  // so that the threads have started by then, and above a short text, which starts none.
  static constexpr std::uint64_t kLeastTextForWorkers = std::uint64_t{512} << 10;

  // `mostWords` is kMostWords but in tests, which cannot afford that many words.
  explicit TableBuilder(std::int64_t mostWords = kMostWords);

  // Adds the next word, whose bytes are read again when it is looked up, kAhead words later
  // or at finish(): they stay where they are, unchanged, until then.
  // Throws std::length_error("too many words") past the most words, and what the word
  // index's insert throws.
  void add(TextWord word) {
    Pending& pending = pending_[added_ % kAhead];
    if (added_ - pendingFrom_ == kAhead) {  // the word kAhead before this one
      identify(pending);
      ++pendingFrom_;
    }
    pending = Pending{word.bytes, vocabulary_.keyOf(word)};
    vocabulary_.prefetch(pending.key);
    ++added_;
  }

  // Text as it is read: `bytes` unwritten bytes, for a read to fill, the first n of which
  // are taken in by append(n); a space in them ends a word, and the word still open at the
  // end of the text is the last (finishText()). The room lasts until the next call of
  // room() or append().
  // Throws std::bad_alloc, also where the open word and the room would be more than memory
  // can address.
  std::span<char> room(std::size_t bytes);
  // Adds the words that the first n bytes of the last room() end.
  // REQUIRES: n <= the size of the last room(); no add() since it.
  // Throws as add() does.
  void append(std::size_t n);
  // Adds the word left open by the text appended, the text's last.
  void finishText();
  // The bytes of text appended so far.
  std::uint64_t textBytes() const { return textBytes_; }

  // The table, with a progress line written to `out` for each position but the last, then
  // the line "\ntotal words computed: N\n"; `out` is flushed. The lines are spread over
  // the sort and the dedupe (SuccessorLists), in step with their work, and the output goes
  // out as often as it is due (Output::flushIfDue) while they run.
  // REQUIRES: at least one word was added; no add() or append() after it, and finish() was
  // not called before.
  StateTable finish(Output& out);

 private:
  // The ids of every word, in corpus order, as wide as the vocabulary needs.
  using Ids = std::variant<Block<std::uint8_t>, Block<std::uint16_t>, Block<std::uint32_t>>;

  // A word added whose slot is being fetched.
  struct Pending {
    std::string_view bytes;
    WordKey key;
  };

  // Gives the word its id.
  void identify(const Pending& pending) {
    const auto [id, added] = vocabulary_.insert(pending.bytes, pending.key);
    lastWordIsNew_ = added;  // of interest only after the very last word
    batchIds_[batchSize_++] = id;
    if (batchSize_ == kBatch) storeBatchIds();
  }
  // Identifies the words still pending, and stores their ids.
  void identifyPending();
  // The successor lists of the words identified, `step` told their work as they are made;
  // the words by id go to `words`, and the word index's memory to the sort.
  SuccessorLists listAll(WordList& words, const ListingStep& step);
  // Widens ids_ if the vocabulary has outgrown them, makes room for the batch, then stores
  // the batch's ids.
  // Throws std::length_error("too many words") where they would be more than the most.
  void storeBatchIds();

  const std::int64_t mostWords_;
  std::unique_ptr<Workers> workers_;  // once the text is long enough, until the table is made
  bool workersChosen_ = false;        // whether the text has been long enough
  WordIndex vocabulary_;
  Ids ids_;
  std::size_t identified_ = 0;  // words with an id so far
  bool lastWordIsNew_ = false;  // whether the latest word got a new id

  std::uint32_t lastId_ = 0;  // of the latest word

  // Of the text as it is read: the last room(), whose front holds the word still open, the
  // bytes after the last space appended, and the bytes appended in all.
  char* room_ = nullptr;
  std::size_t openBytes_ = 0;
  std::uint64_t textBytes_ = 0;

  // The words whose slots are being fetched, the latest kAhead of those added, and the
  // ids not yet stored.
  std::array<Pending, kAhead> pending_;
  std::uint64_t added_ = 0;
  std::uint64_t pendingFrom_ = 0;  // the first word of pending_ not yet identified
  std::array<std::uint32_t, kBatch> batchIds_;
  std::size_t batchSize_ = 0;
};
