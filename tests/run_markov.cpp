// Running the built program for the end-to-end tests.

#include "run_markov.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// In the child: the test's own standard error, where it is not the run's, closed when the
// program starts.
int testStderr = STDERR_FILENO;

// In the child: says on the run's standard error, and the test's, what could not be done
// with `name` and why, and exits with `status`.
[[noreturn]] void failInChild(const char* what, const char* name, int status) {
  // The errno text is taken here, before the writes below can change errno.
  const char* const parts[] = {"run_markov: cannot ", what, " ", name, ": ",
                               std::strerror(errno),  "\n"};
  const auto say = [&parts](int fd) {
    for (const char* part : parts) {
      [[maybe_unused]] const ssize_t written = write(fd, part, std::strlen(part));
    }
  };
  say(STDERR_FILENO);
  if (testStderr != STDERR_FILENO) say(testStderr);
  // Leaves without running the exit handlers or flushing the stdio buffers that fork copied from
  // the test process.
  _exit(status);
}

// The program's command line: MARKOV_TEST_PROGRAM where it is set, else the built one,
// under the wrapper if one is set.
std::vector<std::string> commandWords() {
  std::vector<std::string> words;
  if (const char* wrapper = std::getenv("MARKOV_TEST_WRAPPER")) {
    // The wrapper is split at whitespace alone: quotes in it have no effect, so no argument can
    // contain a space.
    std::istringstream split(wrapper);
    for (std::string word; split >> word;) words.push_back(word);
  }
  const char* program = std::getenv("MARKOV_TEST_PROGRAM");
  // A variable set to the empty string counts as unset.
  words.emplace_back(program != nullptr && *program != '\0' ? program : MARKOV_BINARY);
  return words;
}

// In the child: runs the program's command line. Never returns.
[[noreturn]] void execMarkov() {
  std::vector<std::string> words = commandWords();
  std::vector<char*> argv;
  // The pointers lead into `words`, which must stay alive and unchanged until the exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The directory has already been changed, so a relative path with a slash in it is looked up
  // from the run's directory. Control passes this line only when the exec fails.
  execvp(argv[0], argv.data());
  failInChild("run", argv[0], 127);
}

void redirect(const char* path, int flags, int fd) {
  const int opened = open(path, flags, 0600);
  if (opened < 0 || dup2(opened, fd) < 0) failInChild("open", path, 126);
  // Besides saving a descriptor, this keeps a closed stream closed: after close(0), opening
  // "stdout" yields descriptor 0, which is copied to 1 and must then be given up again.
  close(opened);
}

// In the child, in its directory: standard input, output and error as asked, the files
// "stdin", "stdout" and "stderr" of the directory where they are files.
void connectStreams(Stdin in, Stdout out) {
  switch (in) {
    case Stdin::kFile:
      redirect("stdin", O_RDONLY, 0);
      break;
    case Stdin::kClosed:
      close(0);
      break;
    case Stdin::kDirectory:
      redirect(".", O_RDONLY | O_DIRECTORY, 0);
      break;
  }
  switch (out) {
    case Stdout::kFile:
      redirect("stdout", O_WRONLY | O_CREAT | O_TRUNC, 1);
      break;
    case Stdout::kClosed:
      close(1);
      break;
    case Stdout::kFull:
      redirect("/dev/full", O_WRONLY, 1);
      break;
  }
  // The copy has to be made before the next line replaces descriptor 2. Numbering from 3 keeps it
  // clear of 0 and 1, which may have been closed on purpose.
  testStderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  redirect("stderr", O_WRONLY | O_CREAT | O_TRUNC, 2);
}

// A pipe for the program's standard output, or a pseudo-terminal: the ends that the
// program writes to and that the test reads from.
struct OutputEnds {
  int write;
  int read;
};

OutputEnds openOutput(ChildStdout out) {
  if (out != ChildStdout::kTerminal) {
    int ends[2];
    if (pipe2(ends, out == ChildStdout::kPacketPipe ? O_DIRECT : 0) != 0) std::abort();
    return OutputEnds{ends[1], ends[0]};
  }
  // O_NOCTTY, here and for the other end, keeps the terminal from becoming the test's controlling
  // terminal. The other end can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
  const char* name = ptsname(master);
  const int slave = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) std::abort();
  return OutputEnds{slave, master};
}

}  // namespace

// A file that cannot be opened reads as "", as "stdout" does after a run whose output was closed.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string readUntil(int fd, std::string_view expected) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The search covers all that has arrived, so `expected` is found even when split between two
  // reads; the result may run on past it.
  while (got.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // Waiting in steps of 100 ms lets the deadline be checked while nothing arrives.
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

Workdir::Workdir() {
  std::string pattern = (fs::temp_directory_path() / "markov-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so it needs a writable buffer.
  path_ = mkdtemp(pattern.data());
}

Workdir::~Workdir() { fs::remove_all(path_); }

void Workdir::write(const std::string& name, std::string_view bytes) const {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a child is started.
  std::ofstream(path_ / name, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

RunResult runMarkov(const Workdir& dir, std::string_view input, Stdin in, Stdout out,
                    std::size_t memoryLimit) {
  return finishRun(dir, startRun(dir, input, in, out, memoryLimit));
}

namespace {

int startChild(const Workdir& dir, std::string_view input, Stdin in, Stdout out,
               std::size_t memoryLimit, bool traced) {
  dir.write("stdin", input);
  const pid_t pid = fork();
  if (pid == 0) {
    // Comes before connectStreams, which opens its files by names relative to this directory.
    if (chdir(dir.path().c_str()) != 0) failInChild("enter", dir.path().c_str(), 125);
    connectStreams(in, out);
    if (memoryLimit != 0) {
      // Set after the fork, the limit binds the child alone, and it stays in force across the
      // exec.
      const rlimit limit{memoryLimit, memoryLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) failInChild("limit", "the address space", 124);
    }
    // Being traced makes the exec that follows stop the child until its parent resumes it.
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      failInChild("be traced as", "markov", 124);
    }
    execMarkov();
  }
  return pid;
}

}  // namespace

int startRun(const Workdir& dir, std::string_view input, Stdin in, Stdout out,
             std::size_t memoryLimit) {
  return startChild(dir, input, in, out, memoryLimit, false);
}

int startTracedRun(const Workdir& dir, std::string_view input) {
  return startChild(dir, input, Stdin::kFile, Stdout::kFile, 0, true);
}

RunResult finishRun(const Workdir& dir, int pid) {
  int status = 0;
  // Waiting first means the files are complete when read. It also reaps the child, so a run can be
  // finished only once.
  waitpid(pid, &status, 0);
  RunResult result;
  // A run killed by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(dir.path() / "stdout");
  result.err = readFile(dir.path() / "stderr");
  return result;
}

bool hasEnded(int pid) {
  siginfo_t info{};
  // WNOWAIT leaves the status for finishRun to collect. With WNOHANG the call also returns 0 while
  // the child still runs, and only si_pid, then 0, tells the two apart.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

std::string markovShellCommand() {
  std::string command;
  for (const std::string& word : commandWords()) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += (command.empty() ? "" : " ") + quoted + "'";
  }
  return command;
}

bool runsUnderWrapper() {
  const char* wrapper = std::getenv("MARKOV_TEST_WRAPPER");
  return wrapper != nullptr && *wrapper != '\0';
}

// Standard error is not redirected here: the program shares the test's.
Child startMarkov(const Workdir& dir, ChildStdout out) {
  int toChild[2];
  if (pipe(toChild) != 0) std::abort();
  const OutputEnds fromChild = openOutput(out);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || setpgid(0, 0) != 0) {
      failInChild("enter", dir.path().c_str(), 125);
    }
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_CORE, &noCore) != 0) failInChild("limit core dumps of", "markov", 124);
    dup2(toChild[0], 0);
    dup2(fromChild.write, 1);
    // A write end of its own input left open would keep the program from seeing that input end; a
    // read end of its own output would keep SIGPIPE from coming once the test stops reading.
    for (const int fd : {toChild[0], toChild[1], fromChild.read, fromChild.write}) close(fd);
    execMarkov();
  }
  // The parent gives up the child's ends, since its own copy of the output's write end would keep
  // its reads from reaching the end of the stream.
  close(toChild[0]);
  close(fromChild.write);
  return Child{pid, toChild[1], fromChild.read};
}
