// Random's jumps: n draws at once, as one matrix power applied to the state.
//
// A draw's step is linear over GF(2): the state after it is T s, for a 256 × 256 bit
// matrix T, so n draws are T^n s. discard steps over the low bits of n itself; each higher
// set bit k applies T^(2^k). The powers are made on first use, each by squaring the one
// below it, and the first from steps of each unit state: they follow the generator's own
// step, with no constant copied from elsewhere.
//
// A power is kept as a table by nibbles: for each of the state's 64 nibbles, the images of
// its 16 values, so that applying it is 64 lookups and exclusive ors (32 KiB a power).
// Generation jumps by less than 2^31, the most records an entry has, so it makes at most
// the 25 powers from 2^6 to 2^30, 800 KiB; a larger jump makes the powers it needs the
// same way.
//
// A count jumped by thousands of times gets a table of T^n of its own (KeptJumps, below).
//
// What it buys: a jump over a large entry's draws costs a few table applications rather
// than a step for each draw, and a kept count one application; their times, and what the
// kept tables take off generation's: the ledger in CONTRIBUTING.md.

#include "random.hpp"

#include <cassert>
#include <memory>
#include <vector>

namespace {

using Vector = std::array<std::uint64_t, 4>;  // a state; bit j is bit j % 64 of word j / 64
using Step = void (*)(Vector&);
constexpr int kBits = 256;
constexpr int kNibbles = kBits / 4;
using Columns = std::array<Vector, kBits>;  // column j is the image of bit j

constexpr int kPowers = 64;

void addTo(Vector& sum, const Vector& v) {
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] ^= v[i];
}

// Applying a matrix is most of the time of a long walk's jumps. On x86-64 GCC builds it
// twice, for the baseline and for AVX2, and an ifunc resolver, which needs an ELF loader,
// picks the one the processor runs when the program starts: AVX2 does each lookup's
// exclusive or on the 32-byte state in one instruction, where the baseline takes two. The
// two give the same bits, as both are integer exclusive ors alone (what it buys: the
// ledger in CONTRIBUTING.md). A clang build has the baseline alone: clang 14 with
// link-time optimisation makes the clones but leaves out the resolver, and the link fails.
#if defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define MARKOV_BUILT_FOR_AVX2_TOO [[gnu::target_clones("avx2", "default")]]
#else
#define MARKOV_BUILT_FOR_AVX2_TOO
#endif

// A 256 × 256 matrix over GF(2), as the images of every value of each nibble.
class Matrix {
 public:
  explicit Matrix(const Columns& columns) {
    // The image of nibble value v is that of v without its lowest bit, plus that bit's column.
    for (int nibble = 0; nibble < kNibbles; ++nibble) {
      Vector* images = &images_[static_cast<std::size_t>(nibble) * 16];
      images[0] = {};
      for (unsigned v = 1; v < 16; ++v) {
        images[v] = images[v & (v - 1)];
        addTo(images[v], columns[static_cast<std::size_t>(nibble * 4 + std::countr_zero(v))]);
      }
    }
  }

  MARKOV_BUILT_FOR_AVX2_TOO Vector times(const Vector& v) const {
    Vector sum{};
    const Vector* images = images_.data();
    for (std::uint64_t word : v) {
      for (int nibble = 0; nibble < 16; ++nibble, images += 16, word >>= 4)
        addTo(sum, images[word & 15]);
    }
    return sum;
  }

  // The image of bit j: that of its nibble's value with only that bit set.
  const Vector& column(std::size_t j) const { return images_[j / 4 * 16 + (1u << j % 4)]; }

 private:
  std::array<Vector, kNibbles * 16> images_;  // 16 for each nibble
};

// T^(2^power): each unit state taken through 2^power steps.
Matrix stepped(Step step, int power) {
  Columns columns{};
  for (std::size_t j = 0; j < kBits; ++j) {
    columns[j][j / 64] = std::uint64_t{1} << j % 64;
    for (std::uint64_t n = 0; n < std::uint64_t{1} << power; ++n) step(columns[j]);
  }
  return Matrix(columns);
}

Matrix squared(const Matrix& m) {
  Columns columns;
  for (std::size_t j = 0; j < kBits; ++j) columns[j] = m.times(m.column(j));
  return Matrix(columns);
}

// T^(2^power), for kFirstPower <= power < 64, where T is `step`, Random's own step: there
// is no other. Each power is made on first use, with all those below it, and kept for the
// rest of the run. (The program has one thread.)
constexpr int kFirstPower = 6;  // 2^6 = Random's kLeastJump, the least jump it makes
using Powers = std::array<std::unique_ptr<const Matrix>, kPowers>;
Powers& thePowers() {
  static Powers made;
  return made;
}

const Matrix& powerOfTwo(int power, Step step) {
  [[maybe_unused]] static const Step madeFor = step;
  assert(step == madeFor);
  Powers& made = thePowers();
  for (int k = kFirstPower; k <= power; ++k) {
    std::unique_ptr<const Matrix>& m = made[static_cast<std::size_t>(k)];
    if (m == nullptr) {
      m = std::make_unique<const Matrix>(
          k == kFirstPower ? stepped(step, k) : squared(*made[static_cast<std::size_t>(k - 1)]));
    }
  }
  return *made[static_cast<std::size_t>(power)];
}

// T^n s, by the powers of two: a power for each set bit of n from kFirstPower up, and a
// step for each draw below 2^kFirstPower.
Vector byPowers(Vector state, std::uint64_t n, Step step) {
  for (std::uint64_t high = n >> kFirstPower << kFirstPower; high != 0; high &= high - 1)
    state = powerOfTwo(std::countr_zero(high), step).times(state);
  for (n %= std::uint64_t{1} << kFirstPower; n > 0; --n) step(state);
  return state;
}

// T^n as a matrix of its own: each unit state taken n steps on by the powers.
Matrix jumpBy(std::uint64_t n, Step step) {
  Columns columns{};
  for (std::size_t j = 0; j < kBits; ++j) {
    columns[j][j / 64] = std::uint64_t{1} << j % 64;
    columns[j] = byPowers(columns[j], n, step);
  }
  return Matrix(columns);
}

// The jumps made most often, each kept as T^n itself, so that it is one application of a
// table where the powers take one for each set bit of n and a step for each of its low
// six bits. A walk spends nearly all its choices on a few dozen entries, each passing over
// the same number of draws, its own records, on every visit (the skipping choice moves a
// copy from where the entry's draws begin: model/choice.hpp): those counts come back
// millions of times.
//
// Each count's uses are tallied in a slot picked by its hash; a count that meets another's
// tally there takes one use off it, and takes the slot only once it is down to none, so
// that a count used often holds its slot against the many used rarely. A count is kept
// once it has been used kUsesBeforeKept times, as long as fewer than kMostKept are. Making
// one is 256 jumps by the powers, one for each bit of the state, so a count is worth it
// only once it has been used many times that, and a short run keeps none. At most
// kMostKept * 32 KiB = 1 MiB, and 24 KiB of tallies. A jump comes out the same whether its
// count is kept or not (tests/random_test.cpp holds each kept one to the draws it passes
// over), so the text does not depend on what is kept.
//
// The tables live here, beside the powers, rather than in a generator or in generation:
// like the powers they depend on n alone, not on any generator's state, so every
// generator shares them, and Random stays four words that the choice copies and tests
// compare. (The program has one thread.)
class KeptJumps {
 public:
  static constexpr std::uint32_t kUsesBeforeKept = 4096;
  static constexpr std::size_t kMostKept = Random::kMostKeptJumps;

  // The matrix of n if it is kept, after counting this use; null if it is not.
  const Matrix* use(std::uint64_t n, Step step) {
    Tally& tally = tallies_[slotOf(n)];
    if (tally.Count != n) {
      // A kept count keeps its slot; any other loses a use to each count that meets it
      // there, and gives the slot up at none, so that a count used often holds its slot
      // against the many used rarely.
      if (tally.Kept != nullptr) return nullptr;
      if (tally.Uses > 0) {
        --tally.Uses;
        return nullptr;
      }
      tally = Tally{n, 0, nullptr};
    }
    if (tally.Kept == nullptr && ++tally.Uses >= kUsesBeforeKept && kept_.size() < kMostKept) {
      kept_.push_back(std::make_unique<const Matrix>(jumpBy(n, step)));
      tally.Kept = kept_.back().get();
    }
    return tally.Kept;
  }

  std::size_t kept() const { return kept_.size(); }

 private:
  struct Tally {
    std::uint64_t Count = 0;  // no jump is by 0 draws, so an unused slot matches none
    std::uint32_t Uses = 0;
    const Matrix* Kept = nullptr;
  };
  static constexpr int kSlotBits = 10;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

  // The top bits of a multiplicative hash, so that counts a few apart fall apart.
  static std::size_t slotOf(std::uint64_t n) {
    return static_cast<std::size_t>((n * 0x9e3779b97f4a7c15ULL) >> (64 - kSlotBits));
  }

  std::array<Tally, kSlots> tallies_{};
  std::vector<std::unique_ptr<const Matrix>> kept_;
};

KeptJumps& theKeptJumps() {
  static KeptJumps jumps;
  return jumps;
}

}  // namespace

void Random::jump(std::uint64_t n) {
  static_assert(std::uint64_t{1} << kFirstPower == kLeastJump);
  const Matrix* const kept = theKeptJumps().use(n, advance);
  state_ = kept != nullptr ? kept->times(state_) : byPowers(state_, n, advance);
}

std::size_t Random::keptJumps() { return theKeptJumps().kept(); }

void Random::forgetTables() {
  theKeptJumps() = KeptJumps();
  thePowers() = Powers();
}
