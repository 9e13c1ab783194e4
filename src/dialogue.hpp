#pragma once

// The program's dialogue: asks for a starting word and a word count, learns which words
// follow which in the corpus file, and writes text generated from that word.
//
// Everything it prints goes to one Output, flushed before each answer is read, while
// training, and at the end. The fixed seed (Random::kSeed) makes the same answers and
// corpus give the same text on every run.

#include <system_error>

#include "input.hpp"
#include "markov.hpp"
#include "output.hpp"

// The corpus the program learns from, in the working directory.
inline constexpr const char* kCorpusPath = "text.txt";

struct TextFile {
  CorpusText Text;        // its words, taken in as it was read, for training to take over
  std::error_code Error;  // set when the file could not be opened or read to its end
};

// The whole file at `path` with every line feed turned into a space; when the file cannot
// be opened the text is empty, and when a read fails it holds what came before.
// Throws std::bad_alloc, and std::length_error for more words, or more distinct words,
// than the model holds.
TextFile readTxt(const char* path);

// Runs the whole dialogue: the two questions, answered by lines of `in`, then training on
// the file at `corpusPath` and the text. Once both answers are read, `in` hands back what
// it read beyond them. A corpus that cannot be read is reported on standard error and
// trains on what was read of it, an empty model when nothing was: standard output does
// not change.
// Throws what `out`'s sink throws, std::bad_alloc, and std::length_error for a corpus
// of more words, or more distinct words, than the model holds.
void runDialogue(Input& in, Output& out, const char* corpusPath);
