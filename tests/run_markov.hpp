#pragma once

// Runs the built program the way a user would: in a directory of its own, with a given
// standard input, capturing everything it writes.
//
// When MARKOV_TEST_WRAPPER is set (for instance to a valgrind command line), the program
// runs under it. When MARKOV_TEST_PROGRAM is set, the program at that path runs instead of
// the one built with the tests: the same program built for another machine, say, with an
// emulator for wrapper. A program that cannot be started says why, on its
// standard error and on the test's, and exits with a status from 124 to 127 (127 when it cannot be
// run at all).

#include <filesystem>
#include <string>
#include <string_view>

#include "expected_dialogue.hpp"  // dialogue and unknownWords, for the tests that use this

// A fresh temporary directory, removed with everything in it at the end of its scope.
class Workdir {
 public:
  Workdir();
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

enum class Stdin { kFile, kClosed, kDirectory };
enum class Stdout { kFile, kClosed, kFull };

// With `memoryLimit` bytes of address space at most, when it is not 0.
RunResult runMarkov(const Workdir& dir, std::string_view input, Stdin in = Stdin::kFile,
                    Stdout out = Stdout::kFile, std::size_t memoryLimit = 0);

// runMarkov in two halves, for a test that acts on the program while it runs: startRun
// starts it and returns its process id, finishRun waits for it to end and collects what it
// wrote.
int startRun(const Workdir& dir, std::string_view input, Stdin in = Stdin::kFile,
             Stdout out = Stdout::kFile, std::size_t memoryLimit = 0);
RunResult finishRun(const Workdir& dir, int pid);

// startRun with the caller as the program's tracer (ptrace): it stops at its start, before
// its first instruction, until the caller resumes it.
int startTracedRun(const Workdir& dir, std::string_view input);

// Whether the child `pid` has ended, leaving it to be waited for.
bool hasEnded(int pid);

// The program's command line, as the runs above start it, quoted for a shell.
std::string markovShellCommand();

// Whether the program runs under MARKOV_TEST_WRAPPER. A test of what the process itself
// does with its memory or with the signals it is sent would measure the wrapper then.
bool runsUnderWrapper();

std::string readFile(const std::filesystem::path& path);

// Reads from `fd` until `expected` has arrived, the stream ends or ten seconds have passed,
// and returns what it read.
std::string readUntil(int fd, std::string_view expected);

// Starts the program in `dir` with a pipe for standard input, and for standard output a
// pipe or a pseudo-terminal; the caller writes, reads, closes and waits. The program leads
// a process group of its own, so that a stop signal sent to it stops it wherever the tests
// run, and dumps no core when a signal ends it. A pipe in packet mode keeps the program's
// writes apart: each read returns the bytes of one write, up to a page of them.
enum class ChildStdout { kPipe, kPacketPipe, kTerminal };
struct Child {
  int pid;
  int input;   // write end of its standard input
  int output;  // read end of its standard output: of the pipe, or the terminal's master
};
Child startMarkov(const Workdir& dir, ChildStdout out = ChildStdout::kPipe);
