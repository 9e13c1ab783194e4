#include "dialogue.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "answer.hpp"
#include "colour_section.hpp"
#include "random.hpp"

namespace {

// The error of the file operation that just failed. Running out of memory is not a fault
// of the file: it ends the run, as it does anywhere else.
std::error_code lastError() {
  if (errno == ENOMEM) throw std::bad_alloc();
  return std::error_code(errno, std::generic_category());
}

void printLine(Output& out, std::string_view text) {
  out.write(text);
  out.write('\n');
}

// Shows what has been written, then reads one line of input and trims it.
std::string readAnswer(Input& in, Output& out) {
  out.flush();
  return std::string(trimAnswer(in.readLine()));
}

// Says on standard error why the corpus could not be read, and what the model is then
// trained on.
void reportCorpusError(const char* path, const TextFile& corpus) {
  std::fprintf(stderr, "markov: %s: %s (%s)\n", path, corpus.Error.message().c_str(),
               corpus.Text.size() == 0 ? "the model is empty"
                                       : "the model holds only the text read before the error");
}

struct Answers {
  std::string firstWord;
  std::int64_t count;
};

// Asks both questions and echoes their answers; a count that is refused is 0.
Answers askQuestions(Input& in, Output& out) {
  out.write("entry the first word: ");
  std::string firstWord = readAnswer(in, out);
  out.write("first word: ");
  printLine(out, firstWord);

  printLine(out, "how many words you want on the text?");
  const std::string answer = readAnswer(in, out);
  out.write("Number of words on text to generate: ");
  printLine(out, answer);
  const std::optional<std::int64_t> parsed = parseCount(answer);
  // A number beyond the 64-bit range is refused too and counts as 0, never as a run
  // of near-endless length.
  if (!parsed) printLine(out, "incorrect entry, need a positive number");
  return Answers{std::move(firstWord), parsed.value_or(0)};
}

OwnedStateTable trainOnCorpus(const Markov& markov, const char* corpusPath, Output& out) {
  out.flush();
  // Only each distinct word's bytes are kept as the file is read: the text is never whole.
  TextFile corpus = readTxt(corpusPath);  // a missing corpus trains an empty model
  if (corpus.Error) reportCorpusError(corpusPath, corpus);
  printLine(out, "generating markov chains");
  return markov.train(std::move(corpus.Text), out);
}

}  // namespace

TextFile readTxt(const char* path) {
  TextFile file;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path, "rb"), std::fclose);
  if (stream == nullptr) {
    file.Error = lastError();
    return file;
  }
  // The file is read with ordinary reads rather than mapped: a file that is cut or grows
  // while it is read then only gives fewer or more bytes, where a mapping would fault on
  // the pages that vanished.
  for (;;) {
    const std::span<char> room = file.Text.room(CorpusText::kChunk);
    const std::size_t got = std::fread(room.data(), 1, room.size(), stream.get());
    // A select rather than std::replace's conditional store, so that it vectorises.
    for (char& byte : room.first(got)) byte = byte == '\n' ? ' ' : byte;
    file.Text.append(got);
    if (got < CorpusText::kChunk) break;
  }
  if (std::ferror(stream.get())) file.Error = lastError();
  return file;
}

void runDialogue(Input& in, Output& out, const char* corpusPath) {
  const Answers answers = askQuestions(in, out);
  in.returnUnused();  // what follows the answers is left to whoever reads the input next
  const Markov markov;
  const OwnedStateTable states = trainOnCorpus(markov, corpusPath, out);
  printLine(out, "generating text");

  out.write('\n');
  printLine(out, "generated text");
  out.write(kColourOn);
  ColourSection colour;
  Random random;  // seeded with the fixed seed, once for the whole run
  markov.writeText(*states, answers.firstWord, answers.count, random, out);
  printLine(out, kColourOff);
  colour.end([&out] { out.flush(); });
}
