// End-to-end: the built program, run in a temporary directory, with its whole standard
// output compared byte for byte.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

const std::string kUnknown = "word no exist on the memory";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh working directory for one run, removed afterwards.
class Workdir {
 public:
  Workdir() {
    std::string pattern = (fs::temp_directory_path() / "markov-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Workdir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

enum class Stdin { kFile, kClosed };

// Runs the program in `dir` with `input` as standard input (or none at all).
Result runMarkov(const fs::path& dir, std::string_view input, Stdin mode = Stdin::kFile) {
  writeFile(dir / "stdin", input);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(125);
    if (mode == Stdin::kClosed) {
      close(0);
    } else {
      dup2(open("stdin", O_RDONLY), 0);
    }
    dup2(open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    execl(MARKOV_BINARY, "markov", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readFile(dir / "stdout");
  run.err = readFile(dir / "stderr");
  return run;
}

// Everything a run prints, from its echoed answers, what training prints, and the text.
std::string dialogue(std::string_view word, std::string_view answer, bool refused,
                     std::string_view training, std::string_view text) {
  std::string out = "entry the first word: first word: "s + std::string(word) + "\n" +
                    "how many words you want on the text?\n" +
                    "Number of words on text to generate: " + std::string(answer) + "\n";
  if (refused) out += "incorrect entry, need a positive number\n";
  out += "generating markov chains\n"s + std::string(training) + "generating text\n" +
         "\ngenerated text\n" + "\x1b[32;1m" + std::string(text) + "\x1b[0m\n";
  return out;
}

std::string unknownWords(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += " " + kUnknown;
  return words;
}

// The corpus "a b": one progress line, then 'a' leads to 'b', which has no entry.
constexpr std::string_view kTwoWords = "a b";
const std::string kTwoWordsTraining = "\r  - 0\ntotal words computed: 2\n";

struct DialogueCase {
  const char* name;
  std::string input;
  std::string word, answer;
  bool refused;
  std::string text;
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class DialogueTest : public testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueTest, PrintsExactlyTheDialogue) {
  const DialogueCase& c = GetParam();
  Workdir dir;
  writeFile(dir.path() / "text.txt", kTwoWords);
  const Result run = runMarkov(dir.path(), c.input);
  EXPECT_EQ(dialogue(c.word, c.answer, c.refused, kTwoWordsTraining, c.text), run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(0, run.status);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DialogueTest,
    testing::Values(
        DialogueCase{"Plain", "a\n2\n", "a", "2", false, "a b" + unknownWords(1)},
        DialogueCase{"Trimmed", "  a \t\n  12  \r\n", "a", "12", false, "a b" + unknownWords(11)},
        DialogueCase{"UnicodeSpace", "\u3000a\u00a0\n\u20053\u2028\n", "a", "3", false,
                     "a b" + unknownWords(2)},
        DialogueCase{"PlusSign", "a\n+5\n", "a", "+5", false, "a b" + unknownWords(4)},
        DialogueCase{"LeadingZeros", "a\n007\n", "a", "007", false, "a b" + unknownWords(6)},
        DialogueCase{"Negative", "a\n-3\n", "a", "-3", false, "a"},
        DialogueCase{"Zero", "a\n0\n", "a", "0", false, "a"},
        DialogueCase{"TrailingText", "a\n12 words\n", "a", "12 words", true, "a"},
        DialogueCase{"Fraction", "a\n1.5\n", "a", "1.5", true, "a"},
        DialogueCase{"LoneSign", "a\n+\n", "a", "+", true, "a"},
        DialogueCase{"Hex", "a\n0x10\n", "a", "0x10", true, "a"},
        DialogueCase{"AboveRange", "a\n9223372036854775808\n", "a", "9223372036854775808", true, "a"},
        DialogueCase{"BelowRange", "a\n-9223372036854775809\n", "a", "-9223372036854775809", true, "a"},
        DialogueCase{"EmptyAnswers", "\n\n", "", "", true, ""},
        DialogueCase{"NoInput", "", "", "", true, ""},
        DialogueCase{"NoFinalLineFeed", "a\n1", "a", "1", false, "a b"},
        DialogueCase{"OneLineOnly", "a", "a", "", true, "a"},
        DialogueCase{"InnerSpace", "a b\n2\n", "a b", "2", false, "a b" + unknownWords(2)},
        DialogueCase{"OnlyLastWord", "b\n2\n", "b", "2", false, "b" + unknownWords(2)},
        DialogueCase{"NulInAnswer", "a\0b\n1\n"s, "a\0b"s, "1", false, "a\0b"s + unknownWords(1)},
        DialogueCase{"ExtraLinesIgnored", "a\n1\nmore\n", "a", "1", false, "a b"}),
    [](const testing::TestParamInfo<DialogueCase>& test) { return test.param.name; });

TEST(Dialogue, MissingCorpusGivesAnEmptyModel) {
  Workdir dir;
  const Result run = runMarkov(dir.path(), "a\n2\n");
  EXPECT_EQ(dialogue("a", "2", false, "\ntotal words computed: 1\n", "a" + unknownWords(2)), run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Dialogue, ClosedStdinReadsAsEmptyAnswers) {
  Workdir dir;
  writeFile(dir.path() / "text.txt", kTwoWords);
  const Result run = runMarkov(dir.path(), "", Stdin::kClosed);
  EXPECT_EQ(dialogue("", "", true, kTwoWordsTraining, ""), run.out);
  EXPECT_EQ(0, run.status);
}

TEST(Dialogue, CorpusBytesPassThroughUntouched) {
  Workdir dir;
  // Line feeds become spaces; carriage returns, NULs, invalid UTF-8, escapes and
  // format directives stay inside their words.
  writeFile(dir.path() / "text.txt", "%s%n \xff\x00\r\n\x1b[1m%d\n"s);
  const Result run = runMarkov(dir.path(), "%s%n\n3\n");
  std::string expectedTraining = "\r  - 0\r ";
  for (int i = 0; i < 10; ++i) expectedTraining += "█";
  expectedTraining += " - 25\r ";
  for (int i = 0; i < 20; ++i) expectedTraining += "█";
  expectedTraining += " - 50\ntotal words computed: 4\n";
  EXPECT_EQ(dialogue("%s%n", "3", false, expectedTraining, "%s%n \xff\x00\r \x1b[1m%d "s), run.out);
  EXPECT_EQ(0, run.status);
}

// Reads from `fd` until `expected` has arrived or a few seconds have passed.
std::string readUntil(int fd, std::string_view expected) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(Dialogue, EachPromptArrivesBeforeItsAnswerIsRead) {
  Workdir dir;
  writeFile(dir.path() / "text.txt", kTwoWords);
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(0, pipe(toChild));
  ASSERT_EQ(0, pipe(fromChild));
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(125);
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execl(MARKOV_BINARY, "markov", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);

  EXPECT_EQ("entry the first word: ", readUntil(fromChild[0], "entry the first word: "));
  ASSERT_EQ(2, write(toChild[1], "a\n", 2));
  EXPECT_EQ("first word: a\nhow many words you want on the text?\n",
            readUntil(fromChild[0], "text?\n"));
  ASSERT_EQ(2, write(toChild[1], "1\n", 2));
  close(toChild[1]);
  const std::string rest = readUntil(fromChild[0], "\x1b[0m\n");
  EXPECT_TRUE(rest.ends_with("\x1b[32;1ma b\x1b[0m\n")) << rest;
  close(fromChild[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
