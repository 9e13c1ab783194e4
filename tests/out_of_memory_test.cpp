// Memory that runs out part-way: a block whose change of length fails is left as it was,
// and training and generation, with any one of their allocations failed, end in
// std::bad_alloc or in the text they give with memory enough, and leave nothing allocated
// but what the random source keeps for the process (the sanitizer build's leak check sees
// the rest too).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "failing_allocation.hpp"
#include "markov.hpp"
#include "model/block.hpp"
#include "model/block_memory.hpp"
#include "random.hpp"
#include "reference_model.hpp"

namespace {

using Values = Block<std::uint32_t>;

// Sizes on each of the block memory's paths: the C library's heap, a mapping of its own,
// and one large enough for huge-page advice.
constexpr std::size_t kOnTheHeap = 1000;
constexpr std::size_t kMapped = (std::size_t{512} << 10) / sizeof(std::uint32_t);
constexpr std::size_t kLarge = (std::size_t{4} << 20) / sizeof(std::uint32_t) + 3;

std::uint32_t valueAt(std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u); }

Values filled(std::size_t size) {
  Values block(size);
  for (std::size_t i = 0; i < size; ++i) block[i] = valueAt(i);
  return block;
}

// Each change of length that promises to leave the block as it was when it throws: to
// `size` values (of 8 bytes where they are of another type), or room for `size` more.
const std::pair<const char*, std::function<void(Values&, std::size_t)>> kChanges[] = {
    {"resize", [](Values& block, std::size_t size) { block.resize(size); }},
    {"makeRoom", [](Values& block, std::size_t size) { block.makeRoom(block.size(), size); }},
    {"reusedAs",
     [](Values& block, std::size_t size) {
       static_cast<void>(std::move(block).reusedAs<std::uint64_t>(size));
     }},
    {"widenedTo",
     [](Values& block, std::size_t size) {
       const std::size_t made = std::min(size, block.size());
       static_cast<void>(std::move(block).widenedTo<std::uint64_t>(
           size, made, [](std::size_t, std::uint32_t value) { return std::uint64_t{value}; }));
     }},
};

// Grown, and shrunk but for makeRoom, within each kind of memory and across.
const std::pair<std::size_t, std::size_t> kLengths[] = {
    {kOnTheHeap, 3 * kOnTheHeap},
    {kOnTheHeap, kMapped},
    {kMapped, 3 * kMapped},
    {kMapped, kLarge},
    {kLarge, 3 * kLarge},
    {0, kOnTheHeap},
    {3 * kOnTheHeap, kOnTheHeap},
    {kMapped, kOnTheHeap},
    {kLarge, kMapped},
};

TEST(FailedAllocation, LeavesTheBlockWhoseLengthItWouldChangeAsItWas) {
  for (const auto& [name, change] : kChanges) {
    for (const auto& [from, to] : kLengths) {
      SCOPED_TRACE(std::string(name) + " from " + std::to_string(from) + " to " +
                   std::to_string(to));
      Values block = filled(from);
      const std::uint32_t* const data = block.data();
      {
        const FailingAllocation failing(1);
        EXPECT_THROW(change(block, to), std::bad_alloc);
        EXPECT_TRUE(failing.struck());
      }
      ASSERT_EQ(from, block.size());
      ASSERT_EQ(data, block.data());
      for (std::size_t i = 0; i < from; ++i) ASSERT_EQ(valueAt(i), block[i]) << i;
      change(block, to);  // and with the memory there, it changes as it would have
    }
  }
}

// A corpus, and the words generated from it: the model's part of a run of the program.
struct ModelRun {
  const char* name;
  std::string corpus;
  std::string_view start;
  std::int64_t count;
  std::string written;  // what the run writes, training's lines and the text
};

// The run with what it writes by the reference model, whose walk draws every value rather
// than jump: it does not depend on the random source's tables.
ModelRun byReference(const char* name, std::string corpus, std::string_view start,
                     std::int64_t count) {
  const std::vector<std::string_view> words = reference::splitAtSpaces(corpus);
  Random random;
  std::string written = reference::trainingOutput(static_cast<std::int64_t>(words.size())) +
                        reference::walk(reference::table(words), start, count, random);
  return ModelRun{name, std::move(corpus), start, count, std::move(written)};
}

// `words` words, word i being w((first + i) % distinct), with spaces between.
std::string wordsOf(std::size_t words, std::size_t distinct, std::size_t first = 0) {
  std::string text;
  for (std::size_t i = 0; i < words; ++i)
    text += (i == 0 ? "w" : " w") + std::to_string((first + i) % distinct);
  return text;
}

// "a w0 a w1 ... a w(n-1) a": an entry with n records, the first word of each of which
// leads back to it.
std::string manySuccessors(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += "a w" + std::to_string(i) + " ";
  return text + "a";
}

// The corpus read into a text chunk by chunk, as from its file, so that the text grows
// from the heap into a mapping; trained on, and `count` words written from `start`.
void runModel(const ModelRun& run, Output& out, Random& random) {
  constexpr std::size_t kChunk = 4096;
  CorpusText text;
  for (std::size_t at = 0; at < run.corpus.size(); at += kChunk) {
    const std::span<char> room = text.room(kChunk);
    const std::size_t got = run.corpus.copy(room.data(), kChunk, at);
    text.append(got);
  }
  const OwnedStateTable table = Markov().train(std::move(text), out);
  Markov().writeText(*table, run.start, run.count, random, out);
}

// What became of a run with one allocation failed.
struct Outcome {
  bool outOfMemory = false;       // std::bad_alloc came out of it
  bool struck = false;            // the allocation was made, and failed
  std::size_t kept = 0;           // allocations made that outlived the run
  std::ptrdiff_t blocksLost = 0;  // blocks' memories made and not freed
  std::string written;            // the bytes written, where it ended well
};

// The run with its nth allocation failed.
Outcome runFailing(const ModelRun& run, std::uint64_t n) {
  Outcome outcome;
  std::string written;
  written.reserve(run.written.size());  // so that the sink takes no memory of its own
  Output out([&written](std::string_view bytes) { written += bytes; });
  Random random;
  const std::size_t blocksBefore = blockMemoriesHeld();
  {
    const FailingAllocation failing(n);
    try {
      runModel(run, out, random);
    } catch (const std::bad_alloc&) {
      outcome.outOfMemory = true;
    }
    outcome.struck = failing.struck();
    outcome.kept = failing.undeleted();
  }
  outcome.blocksLost = static_cast<std::ptrdiff_t>(blockMemoriesHeld() - blocksBefore);
  out.flush();
  if (!outcome.outOfMemory) outcome.written = std::move(written);
  return outcome;
}

// The most allocations the random source keeps for the process: its powers of two (58 at
// most) and the tables of Random::kMostKeptJumps counts, with their list. Runs that keep
// more leak.
constexpr std::size_t kMostKeptForTheProcess = 58 + 2 * Random::kMostKeptJumps;

// With the nth allocation of training and generation failed, for every n in turn until a
// run that fails none, on corpora that take every path of their memory: the table and its
// ids widened past 2^8 and 2^16 words, the text and the index grown from the heap into
// mappings, and generation's choice that skips records, with the random source's jumps.
// The jumps' tables are kept for the process, made by the first run that needs them: the
// runs after it make fewer allocations, so n is taken back by as many as a run kept, and
// the next run fails the allocation that came after the one failed.
TEST(FailedAllocation, EndsTrainingAndGenerationInOutOfMemoryOrInTheirText) {
  // From the entry of 300 records, 4200 of the 8400 choices pass over its draws by one jump,
  // which the random source keeps after 4096. The reference model would take minutes over
  // the third corpus, whose every word has one successor, the next.
  const ModelRun runs[] = {
      byReference("the example", "x a b a c", "a", 5),
      byReference("an entry of 300 records", manySuccessors(300), "a", 8400),
      {"70000 distinct words", wordsOf(100'000, 70'000), "w7", 50,
       reference::trainingOutput(100'000) + wordsOf(51, 70'000, 7)},
  };
  std::size_t kept = 0;
  for (const ModelRun& run : runs) {
    SCOPED_TRACE(run.name);
    for (std::uint64_t n = 1;;) {
      const Outcome outcome = runFailing(run, n);
      ASSERT_TRUE(outcome.struck || !outcome.outOfMemory) << "none failed, at " << n;
      kept += outcome.kept;
      ASSERT_LE(kept, kMostKeptForTheProcess) << "allocations outlived their runs, at " << n;
      ASSERT_EQ(0, outcome.blocksLost) << "blocks outlived their run, at " << n;
      if (!outcome.outOfMemory && outcome.written != run.written) {
        const auto differs = std::mismatch(run.written.begin(), run.written.end(),
                                           outcome.written.begin(), outcome.written.end());
        ADD_FAILURE() << "at " << n << ", the bytes written differ from byte "
                      << differs.first - run.written.begin();
      }
      if (!outcome.struck) break;
      n = n + 1 - outcome.kept;
    }
  }
}

}  // namespace
