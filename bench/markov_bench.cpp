// Microbenchmarks of the model: training per corpus word, and its sort of the pairs into
// successor lists alone; generation per word and per
// successor record of the entries it chooses from, each of whose draws a choice makes or
// passes over; one choice, scanning or skipping, by the size of its entry; and the random
// source's skip over a number of draws.
//
// usage: markov_bench [benchmark flags] [TEXT_FILE]  (a file adds training on that text)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "markov_for_tests.hpp"
#include "model/choice.hpp"
#include "model/successor_lists.hpp"
#include "model/word_index.hpp"
#include "random.hpp"

namespace {

// `words` words over `vocabulary` made-up words, the word of rank r drawn with weight
// about 1/r, as in natural text.
std::string zipfCorpus(std::int64_t words, int vocabulary) {
  std::vector<double> cumulative(static_cast<std::size_t>(vocabulary));
  double total = 0;
  for (int rank = 0; rank < vocabulary; ++rank) {
    total += 1.0 / (rank + 1);
    cumulative[static_cast<std::size_t>(rank)] = total;
  }
  Random random(1);
  std::string text;
  for (std::int64_t i = 0; i < words; ++i) {
    const double u = random() * total;
    const auto rank =
        std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin();
    if (i > 0) text += ' ';
    text += 'w';
    text += std::to_string(rank);
  }
  return text;
}

// An output that only counts, so that the progress bytes are made but not written.
Output::Sink discard(std::int64_t& bytes) {
  return [&bytes](std::string_view chunk) { bytes += static_cast<std::int64_t>(chunk.size()); };
}

// Trains on `text`, of `words` words, once per iteration.
void trainOn(benchmark::State& state, const std::string& text, std::int64_t words) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    Output out(discard(bytes));
    StateTable table = Markov().train(text, out);
    benchmark::DoNotOptimize(table.size());
  }
  state.SetItemsProcessed(state.iterations() * words);
  state.counters["progress_bytes_per_word"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations() * words);
}

void trainWords(benchmark::State& state) {
  trainOn(state, zipfCorpus(state.range(0), static_cast<int>(state.range(1))), state.range(0));
}
BENCHMARK(trainWords)
    ->Args({100'000, 5'000})
    ->Args({1'000'000, 50'000})
    ->Args({10'000'000, 200'000})
    ->Unit(benchmark::kMillisecond);

// Training's successor lists alone (successor_lists.hpp: the sort by first word and the
// dedupe), from the word ids of a Zipf corpus and its entries' occurrences, once per
// iteration; the copy of the ids it takes over is made outside the timing.
void listSuccessorsOfZipf(benchmark::State& state) {
  const std::string text = zipfCorpus(state.range(0), static_cast<int>(state.range(1)));
  WordIndex index(HashKey::fromSeed(1));
  std::vector<std::uint32_t> ids;
  forEachWord(text, [&](TextWord word) {
    ids.push_back(index.insert(word.bytes, index.keyOf(word.bytes)).first);
  });
  // At every position but the last, which has an entry only when it occurred before.
  std::vector<std::int64_t> occurrences = index.counts();
  if (--occurrences[ids.back()] == 0) occurrences.pop_back();
  for (auto _ : state) {
    state.PauseTiming();
    Block<std::uint32_t> copy(ids.size());
    std::copy(ids.begin(), ids.end(), copy.data());
    state.ResumeTiming();
    const SuccessorLists lists = listSuccessors(std::move(copy), occurrences);
    benchmark::DoNotOptimize(lists.records);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(listSuccessorsOfZipf)
    ->Args({1'000'000, 50'000})
    ->Args({10'000'000, 200'000})
    ->Unit(benchmark::kMillisecond);

// Counts the draws, made or passed over, which are one per successor record plus one per
// choice.
class CountingRandom {
 public:
  double operator()() {
    ++draws;
    return random_();
  }
  void discard(std::uint64_t n) {
    draws += static_cast<std::int64_t>(n);
    random_.discard(n);
  }
  std::int64_t draws = 0;

 private:
  Random random_;
};

// Generates `count` words from "w0" of `text`, once per iteration.
void generateFrom(benchmark::State& state, const std::string& text, std::int64_t count) {
  std::int64_t bytes = 0;
  Output trainingOut(discard(bytes));
  const auto table = Markov().train(text, trainingOut);
  Random random;
  std::int64_t written = 0;
  for (auto _ : state) {
    Output out(discard(written));
    Markov().writeText(table, "w0", count, random, out);
    out.flush();
  }
  // The same runs again, untimed, through a source that counts their draws.
  CountingRandom counting;
  for (std::int64_t run = 0; run < state.iterations(); ++run) {
    Markov().generateText(table, "w0", count, counting);
  }
  const auto records = static_cast<double>(counting.draws - state.iterations() * count);
  state.counters["records_per_word"] = records / static_cast<double>(state.iterations() * count);
  state.counters["time_per_record"] =
      benchmark::Counter(records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void generateWords(benchmark::State& state) {
  generateFrom(state, zipfCorpus(1'000'000, static_cast<int>(state.range(0))), 1000);
}
BENCHMARK(generateWords)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

// A hub: "w0" followed in turn by each of `successors` distinct words, each of which is
// followed only by "w0", so that every other choice goes through one entry of that many
// successor records, far more than the cache holds.
void generateFromHub(benchmark::State& state) {
  std::string text;
  for (std::int64_t i = 1; i <= state.range(0); ++i) text += "w0 x" + std::to_string(i) + ' ';
  text += "w0";
  generateFrom(state, text, 100);
}
BENCHMARK(generateFromHub)->Arg(250'000)->Unit(benchmark::kMillisecond);

// One choice on an entry of state.range(0) successor records of equal Prob, by scanning
// every record (range(1) == 0) or by skipping those that cannot be taken: where the two
// cross is the least entry worth skipping (kLeastRecordsToSkip).
void chooseOnEntry(benchmark::State& state) {
  std::string text;
  for (std::int64_t i = 1; i <= state.range(0); ++i) text += "w0 x" + std::to_string(i) + ' ';
  std::int64_t bytes = 0;
  Output out(discard(bytes));
  const StateTable table = Markov().train(text + "w0", out);
  Random random;
  StateTable::Id chosen = 0;
  for (auto _ : state) {
    chosen ^= state.range(1) == 0 ? chooseNextStateByScan(table, 0, random)
                                  : chooseNextStateBySkipping(table, 0, random);
  }
  benchmark::DoNotOptimize(chosen);
}
BENCHMARK(chooseOnEntry)->ArgsProduct({{8, 12, 16, 24, 32, 64, 256, 1024}, {0, 1}});

// Moving on by n draws at once, with the tables it uses made before the timing starts.
// 2^40 applies one of the slower powers, those from 2^32 up.
void discardDraws(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  Random random;
  random.discard(n);
  for (auto _ : state) {
    random.discard(n);
    benchmark::DoNotOptimize(random);
  }
}
BENCHMARK(discardDraws)
    ->Arg(1)
    ->Arg(63)
    ->Arg(64)
    ->Arg(100)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Arg(std::int64_t{1} << 40);

// Training on a real text, named by the first argument left after the benchmark's own.
void trainFile(benchmark::State& state, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\n', ' ');
  trainOn(state, text, static_cast<std::int64_t>(std::count(text.begin(), text.end(), ' ')) + 1);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) {
    benchmark::RegisterBenchmark("trainFile", trainFile, std::string(argv[1]))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
