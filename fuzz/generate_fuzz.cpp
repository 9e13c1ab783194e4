// Fuzzes generation with the draws taken from the fuzz input, against a reference walk
// over the table spelt out in State records, which finds entries and makes each choice by
// plain scans and word comparisons; and the choice that skips records against the one
// that scans them all.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "markov_for_tests.hpp"
#include "model/choice.hpp"
#include "random.hpp"
#include "reference_model.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Doubles in [0, 1) read from fixed bytes; zeros once they run out.
class ByteRandom {
 public:
  static constexpr bool kCopiesDrawApart = true;
  explicit ByteRandom(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  double operator()() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8 && next_ < bytes_.size(); ++i) bits = bits << 8 | bytes_[next_++];
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
  }
  void discard(std::uint64_t n) {
    for (; n > 0 && next_ < bytes_.size(); --n) (*this)();
  }
  friend bool operator==(const ByteRandom&, const ByteRandom&) = default;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int count = input.ConsumeIntegralInRange(0, 64);
  const std::string corpus = input.ConsumeRandomLengthString(512);
  std::string initWord = input.ConsumeRandomLengthString(16);
  const std::vector<std::uint8_t> draws = input.ConsumeRemainingBytes<std::uint8_t>();

  std::string progress;
  Output out([&progress](std::string_view bytes) { progress += bytes; }, 256);
  const StateTable table = Markov().train(corpus, out);
  const States states = table.states();
  if (!states.empty() && !initWord.empty() && initWord[0] == '@') {
    initWord = states[static_cast<unsigned char>(initWord.back()) % states.size()].Word;
  }

  ByteRandom random(draws);
  const std::string text = Markov().generateText(table, initWord, count, random);
  ByteRandom again(draws);
  require(text == reference::walk(states, initWord, count, again));

  // The skipping choice against the scan on every entry, at any size: the same record
  // and the same draws left after each of a few choices.
  ByteRandom scanning(draws);
  ByteRandom skipping(draws);
  for (StateTable::Id entry = 0; entry < table.size(); ++entry) {
    for (int choice = 0; choice < 3; ++choice) {
      require(chooseNextStateByScan(table, entry, scanning) ==
              chooseNextStateBySkipping(table, entry, skipping));
      require(scanning == skipping);
    }
  }

  // The program's writer, which draws from the run's generator, streams the same text.
  Random streamed;
  Random whole;
  std::string written;
  Output streamOut([&written](std::string_view bytes) { written += bytes; }, 64);
  Markov().writeText(table, initWord, count, streamed, streamOut);
  streamOut.flush();
  require(written == Markov().generateText(table, initWord, count, whole));
  return 0;
}
