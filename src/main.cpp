// markov: asks for a starting word and a word count, learns which words follow which in
// the file text.txt of the working directory, and prints text generated from that word
// (dialogue.hpp).
//
// Everything goes to standard output through one buffer (see output.hpp). A failed write
// ends the run at once with a line on standard error and status 1; a broken pipe ends it
// by SIGPIPE, as it does any filter.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>

#include "dialogue.hpp"
#include "input.hpp"
#include "output.hpp"

namespace {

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

}  // namespace

int main() {
  try {
    // The buffer is ours: stdio passes each flush to the system in one write.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Input in(STDIN_FILENO);
    Output out(writeToStdout);
    runDialogue(in, out, kCorpusPath);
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
