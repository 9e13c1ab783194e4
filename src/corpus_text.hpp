#pragma once

// CorpusText: the text of a corpus, filled chunk by chunk by whoever reads it, for
// training to take over (Markov::train). Its memory is the model's: it grows without a
// copy of the bytes already in, and training then holds its own work there rather than
// in fresh pages.

#include <cstddef>
#include <memory>
#include <span>

class CorpusText {
 public:
  CorpusText();
  ~CorpusText();
  CorpusText(CorpusText&&) noexcept;
  CorpusText& operator=(CorpusText&&) noexcept;

  // Room for `bytes` in all, made at once: for a text whose size is known beforehand.
  // Throws std::bad_alloc.
  void reserve(std::size_t bytes);
  // `bytes` unwritten bytes after the text, for a read to fill; the first n of them join
  // the text by append(n). The room lasts until the next call of room() or reserve().
  // Throws std::bad_alloc, also where the text would grow past what memory can address.
  std::span<char> room(std::size_t bytes);
  // REQUIRES: n <= the size of the last room()
  void append(std::size_t n);

  std::size_t size() const;

 private:
  friend class Markov;
  struct Bytes;                   // a Block, inside the model
  std::unique_ptr<Bytes> bytes_;  // never null, but once moved from
};
