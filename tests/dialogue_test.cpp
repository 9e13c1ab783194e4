// The dialogue in process: its answers from a pipe or a file, its corpus from a file, and
// everything it prints compared byte for byte.

#include "dialogue.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "expected_dialogue.hpp"
#include "pipe_of.hpp"
#include "reference_model.hpp"

namespace {

using namespace std::string_literals;

// A file of its own in the temporary directory, removed at the end of its scope.
class TempFile {
 public:
  // mkstemp writes the name it chose over the Xs of the pattern, so the pattern must be a writable
  // string.
  explicit TempFile(std::string_view bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "markov-test-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    path_ = pattern;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the constructor returns.
    std::ofstream(path_, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { std::filesystem::remove(path_); }
  // A copy's destructor would remove the file while the original still names it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Everything the dialogue prints, given its input and its corpus file.
std::string runDialogueOn(int inputFd, const char* corpusPath) {
  std::string printed;
  Output out([&printed](std::string_view bytes) { printed += bytes; });
  Input in(inputFd);
  runDialogue(in, out, corpusPath);
  return printed;
}

std::string runDialogueOn(std::string_view input, std::string_view corpus) {
  const TempFile corpusFile(corpus);
  const int fd = pipeOf(input);
  std::string printed = runDialogueOn(fd, corpusFile.path());
  // The other overload leaves the descriptor open, so whoever made it closes it.
  close(fd);
  return printed;
}

// The corpus "a b": one progress line, then 'a' leads to 'b', which has no entry.
constexpr std::string_view kTwoWords = "a b";
const std::string kTwoWordsTraining = "\r  - 0\ntotal words computed: 2\n";

// `word` and `answer` are the two lines as the program echoes them, without the spaces around
// them: the input "  a \t\n  12  \r\n" comes back as "a" and "12". `refused` asks for the error
// line, and `text` is what stands between the two colour codes.
struct DialogueCase {
  const char* name;
  std::string input;
  std::string word, answer;
  bool refused;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in failures instead of the
// struct's raw bytes.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class DialogueTest : public testing::TestWithParam<DialogueCase> {};

TEST_P(DialogueTest, PrintsExactlyTheDialogue) {
  const DialogueCase& c = GetParam();
  EXPECT_EQ(dialogue(c.word, c.answer, c.refused, kTwoWordsTraining, c.text),
            runDialogueOn(c.input, kTwoWords));
}

// A count of n gives n words after the starting word. From 'a' the first is 'b', which has no
// entry, so the other n - 1 are unknown: 12 gives "a b" and 11 unknown words. A count of zero or
// less, or a refused answer, leaves the starting word alone. Counts span a signed 64-bit integer,
// and leading zeros do not use up that range. The first line is one starting word even with a
// space inside, so "a b" matches no entry. The s suffix keeps the bytes after a NUL in the
// literal.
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
        DialogueCase{"AboveRange", "a\n9223372036854775808\n", "a", "9223372036854775808", true,
                     "a"},
        DialogueCase{"BelowRange", "a\n-9223372036854775809\n", "a", "-9223372036854775809", true,
                     "a"},
        DialogueCase{"LowestCount", "a\n-0009223372036854775808\n", "a", "-0009223372036854775808",
                     false, "a"},
        DialogueCase{"AboveRangeSigned", "a\n+09223372036854775808\n", "a", "+09223372036854775808",
                     true, "a"},
        DialogueCase{"ManyZeros", "a\n00000000000000000000000000000001\n", "a",
                     "00000000000000000000000000000001", false, "a b"},
        DialogueCase{"EmptyAnswers", "\n\n", "", "", true, ""},
        DialogueCase{"NoInput", "", "", "", true, ""},
        DialogueCase{"NoFinalLineFeed", "a\n1", "a", "1", false, "a b"},
        DialogueCase{"OneLineOnly", "a", "a", "", true, "a"},
        DialogueCase{"InnerSpace", "a b\n2\n", "a b", "2", false, "a b" + unknownWords(2)},
        DialogueCase{"OnlyLastWord", "b\n2\n", "b", "2", false, "b" + unknownWords(2)},
        DialogueCase{"NulInAnswer", "a\0b\n1\n"s, "a\0b"s, "1", false, "a\0b"s + unknownWords(1)},
        DialogueCase{"ExtraLinesIgnored", "a\n1\nmore\n", "a", "1", false, "a b"}),
    [](const testing::TestParamInfo<DialogueCase>& test) { return test.param.name; });

// Both runs share one descriptor and so one file offset. Were the bytes read ahead not handed
// back, the second run would start past its own answers and find no input.
TEST(Dialogue, LeavesAFileOfAnswersJustPastTheSecondAnswer) {
  const TempFile corpus(kTwoWords);
  const TempFile answers("a\n1\nb\n2\n");
  const int fd = open(answers.path(), O_RDONLY);
  ASSERT_LE(0, fd);
  EXPECT_EQ(dialogue("a", "1", false, kTwoWordsTraining, "a b"), runDialogueOn(fd, corpus.path()));
  // "a\n1\n" is 4 bytes; the second run takes the next 4 and ends at 8.
  EXPECT_EQ(4, lseek(fd, 0, SEEK_CUR));
  EXPECT_EQ(dialogue("b", "2", false, kTwoWordsTraining, "b" + unknownWords(2)),
            runDialogueOn(fd, corpus.path()));
  EXPECT_EQ(8, lseek(fd, 0, SEEK_CUR));
  close(fd);
}

// An empty text counts as one word and has no progress line, hence the bare line feed before the
// total. With no entries even 'a' leads nowhere, so both words are unknown.
TEST(Dialogue, AMissingCorpusTrainsAnEmptyModel) {
  const int fd = pipeOf("a\n2\n");
  EXPECT_EQ(dialogue("a", "2", false, "\ntotal words computed: 1\n", "a" + unknownWords(2)),
            runDialogueOn(fd, "no-such-directory/text.txt"));
  close(fd);
}

// The table trained on what readTxt read of `path`.
States statesOfFile(const char* path, std::size_t expectedSize) {
  TextFile file = readTxt(path);
  EXPECT_FALSE(file.Error) << file.Error.message();
  EXPECT_EQ(expectedSize, file.Text.size());
  std::string discarded;
  Output out([&discarded](std::string_view bytes) { discarded += bytes; });
  return Markov().train(std::move(file.Text), out)->states();
}

States statesOfText(std::string_view text) {
  std::string discarded;
  Output out([&discarded](std::string_view bytes) { discarded += bytes; });
  return Markov().train(text, out).states();
}

TEST(ReadTxt, TurnsLineFeedsIntoSpacesAndKeepsEveryOtherByte) {
  const std::string bytes = "%s%n \xff\x00\r\n\x1b[1m%d\tx\n\na"s;
  const TempFile corpus(bytes);
  // Training splits at spaces alone, so a line feed left in place would join the words on either
  // side of it and change the table.
  std::string spaced = bytes;
  for (char& byte : spaced) byte = byte == '\n' ? ' ' : byte;
  EXPECT_EQ("", reference::firstDifference(statesOfText(spaced),
                                           statesOfFile(corpus.path(), bytes.size())));
}

// Words "w0 w1 ... " to `size` bytes, some lines long, so that reads end inside words.
std::string manyWords(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "w" + std::to_string(i % 5000) + (i % 7 == 0 ? "\n" : " ");
  // The loop may run past `size`; cutting back makes the length exact, at the price of a shortened
  // last word.
  text.resize(size);
  return text;
}

TEST(ReadTxt, ReadsAFileOfManyChunksWhole) {
  const std::string bytes = manyWords((std::size_t{5} << 20) / 2);
  const TempFile corpus(bytes);
  std::string spaced = bytes;
  for (char& byte : spaced) byte = byte == '\n' ? ' ' : byte;
  EXPECT_EQ("", reference::firstDifference(statesOfText(spaced),
                                           statesOfFile(corpus.path(), bytes.size())));
}

TEST(ReadTxt, ReadsAStreamOfUnknownSizeWhole) {
  // A pipe has no size beforehand: the text grows as it is read.
  const std::string bytes = manyWords((std::size_t{7} << 20) / 2);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  // The text is 3.5 MiB, more than a pipe normally holds, so writing it from this thread would
  // block before any reading began. A write may take only part of the bytes, so the loop goes on
  // from `at`.
  std::thread writer([&bytes, fd = ends[1]] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // The reader sees the end of the stream only once the writing end is closed.
    close(fd);
  });
  std::string spaced = bytes;
  for (char& byte : spaced) byte = byte == '\n' ? ' ' : byte;
  // readTxt takes a path, and this one names the pipe's reading end.
  const std::string path = "/dev/fd/" + std::to_string(ends[0]);
  EXPECT_EQ("", reference::firstDifference(statesOfText(spaced),
                                           statesOfFile(path.c_str(), bytes.size())));
  // Joined before the reading end closes, since a write into a pipe without a reader raises
  // SIGPIPE.
  writer.join();
  close(ends[0]);
}

TEST(ReadTxt, AFileThatCannotBeOpenedGivesItsErrorAndNoText) {
  const TextFile file = readTxt("no-such-directory/text.txt");
  EXPECT_EQ(std::errc::no_such_file_or_directory, file.Error);
  EXPECT_EQ(0u, file.Text.size());
}

}  // namespace
