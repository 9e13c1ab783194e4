// markov: asks for a starting word and a word count, learns which words follow which in
// the file text.txt of the working directory, and prints text generated from that word.
//
// Everything goes to standard output through one buffer (see output.hpp), flushed before
// each read of standard input, while training, and at the end. A failed write ends the
// run at once with a line on standard error and status 1; a broken pipe ends it by
// SIGPIPE, as it does any filter.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "answer.hpp"
#include "colour_section.hpp"
#include "markov.hpp"
#include "model/block.hpp"
#include "output.hpp"
#include "random.hpp"

namespace {

constexpr const char* kCorpusPath = "text.txt";
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

// Room for `bytes` and one chunk more, so that the read that finds their end fits.
// Throws std::bad_alloc where that is more than memory can address, as for a file of
// 4 GiB on a 32-bit machine.
std::size_t roomFor(std::uintmax_t bytes) {
  if (bytes > SIZE_MAX - kReadChunk) throw std::bad_alloc();
  return static_cast<std::size_t>(bytes) + kReadChunk;
}

// The error of the file operation that just failed. Running out of memory is not a fault
// of the file: it ends the run, as it does anywhere else.
std::error_code lastError() {
  if (errno == ENOMEM) throw std::bad_alloc();
  return std::error_code(errno, std::generic_category());
}

struct TextFile {
  Block<char> Text;       // in a block that training takes over once it has read the words
  std::error_code Error;  // set when the file could not be opened or read to its end
};

// The whole file at `path` with every line feed turned into a space; when the file cannot
// be opened the text is empty, and when a read fails it holds what came before.
//
// The file is read with ordinary reads into memory rather than mapped: a file that is cut
// or grows while it is read then only gives fewer or more bytes, where a mapping would
// fault on the pages that vanished.
TextFile readTxt(const char* path) {
  TextFile file;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path, "rb"), std::fclose);
  if (stream == nullptr) {
    file.Error = lastError();
    return file;
  }
  std::error_code sizeError;  // the size is only a hint: the file may change as it is read
  const std::uintmax_t expected = std::filesystem::file_size(path, sizeError);
  file.Text = Block<char>(roomFor(sizeError ? 0 : expected));
  std::size_t size = 0;
  for (;;) {
    // A block grows without a copy of the bytes read so far, to twice its size, which on
    // a 32-bit machine may be more than memory can address.
    if (file.Text.size() - size < kReadChunk) {
      if (file.Text.size() > SIZE_MAX / 2) throw std::bad_alloc();
      file.Text.resize(2 * file.Text.size());
    }
    const std::size_t got = std::fread(file.Text.data() + size, 1, kReadChunk, stream.get());
    // A select rather than std::replace's conditional store, so that it vectorises.
    for (char& byte : std::span(file.Text.data() + size, got)) byte = byte == '\n' ? ' ' : byte;
    size += got;
    if (got < kReadChunk) break;
  }
  if (std::ferror(stream.get())) file.Error = lastError();
  file.Text.resize(size);
  return file;
}

// Standard output could not be written. A type of its own, so that no other failure is
// reported as one.
struct WriteError : std::system_error {
  using std::system_error::system_error;
};

void writeToStdout(std::string_view bytes) {
  errno = 0;  // so that a short write without an error of its own is not given an old one
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    throw WriteError(errno != 0 ? errno : EIO, std::generic_category());
  }
}

void printLine(Output& out, std::string_view text) {
  out.write(text);
  out.write('\n');
}

// Shows what has been written, then reads one line of standard input (the end of input,
// or a read error, ends it too) and trims it. Running out of memory for the line is not
// the end of the answer: it ends the run as it does anywhere else.
std::string readAnswer(std::istream& in, Output& out) {
  out.flush();
  std::string line;
  try {
    // The stream would turn any exception while reading, std::bad_alloc included, into
    // badbit alone; with badbit among its exceptions it rethrows the exception itself.
    in.exceptions(std::ios::badbit);
    std::getline(in, line);
  } catch (const std::ios_base::failure&) {
    // A read error: the line ends with what came before it.
  }
  return std::string(trimAnswer(line));
}

// Says on standard error why the corpus could not be read, and what the model is then
// trained on. Standard output does not change: the dialogue goes on as it would.
void reportCorpusError(const TextFile& corpus) {
  std::fprintf(stderr, "markov: %s: %s (%s)\n", kCorpusPath, corpus.Error.message().c_str(),
               corpus.Text.size() == 0 ? "the model is empty"
                                       : "the model holds only the text read before the error");
}

void runDialogue(std::istream& in, Output& out, Random& random) {
  out.write("entry the first word: ");
  const std::string firstWord = readAnswer(in, out);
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
  const std::int64_t count = parsed.value_or(0);

  out.flush();
  const Markov markov;
  const StateTable states = [&out, &markov] {
    // The table holds the words it needs: training frees the text once it has read them.
    TextFile corpus = readTxt(kCorpusPath);  // a missing corpus trains an empty model
    if (corpus.Error) reportCorpusError(corpus);
    printLine(out, "generating markov chains");
    return markov.train(std::move(corpus.Text), out);
  }();
  printLine(out, "generating text");

  out.write('\n');
  printLine(out, "generated text");
  out.write(kColourOn);
  ColourSection colour;
  markov.writeText(states, firstWord, count, random, out);
  printLine(out, kColourOff);
  colour.end([&out] { out.flush(); });
}

}  // namespace

int main() {
  try {
    Random random;  // seeded once, here, for the whole run
    // The buffer is ours: stdio passes each flush to the system in one write.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio(false);
    Output out(writeToStdout);
    runDialogue(std::cin, out, random);
  } catch (const WriteError& error) {
    std::fprintf(stderr, "markov: write error: %s\n", std::strerror(error.code().value()));
    return 1;
  } catch (const std::bad_alloc&) {
    std::fputs("markov: out of memory\n", stderr);
    return 1;
  } catch (const std::exception& error) {  // too many distinct words, say
    std::fprintf(stderr, "markov: %s\n", error.what());
    return 1;
  }
  return 0;
}
