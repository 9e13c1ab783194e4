#pragma once

// CorpusText: the text of a corpus, filled chunk by chunk by whoever reads it, for
// training to take over (Markov::train). Its words are taken in as each chunk comes, while
// the chunk is in the cache: of the text itself only each word's first occurrence is kept,
// so the text is never held whole, and a chunk's memory is used again for the next.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class CorpusText {
 public:
  // The room a read asks for at once: small enough for a chunk to stay in the cache while
  // its line feeds are made spaces and its words are taken in.
  static constexpr std::size_t kChunk = std::size_t{256} << 10;

  CorpusText();
  ~CorpusText();
  CorpusText(CorpusText&&) noexcept;
  CorpusText& operator=(CorpusText&&) noexcept;

  // `bytes` unwritten bytes after the text, for a read to fill; the first n of them join
  // the text by append(n). The room lasts until the next call of room() or append().
  // Throws std::bad_alloc, also where the room would be more than memory can address.
  std::span<char> room(std::size_t bytes);
  // REQUIRES: n <= the size of the last room()
  // Throws std::length_error for a corpus of more words than the model holds (2^32 - 1,
  // "too many words") or of more distinct words (2^31, "too many distinct words"), and
  // std::bad_alloc.
  void append(std::size_t n);

  // The bytes of the text.
  std::uint64_t size() const;

 private:
  friend class Markov;
  struct Words;                   // inside the model
  std::unique_ptr<Words> words_;  // never null, but once moved from
};
