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
// What it buys: a jump over a million draws takes about 0.7 us where making them takes
// about 2 ms, each power applied 55 to 100 ns (markov_bench's discardDraws/1000000 and
// /64, and /1 for a draw; the README's ledger).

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

  Vector times(const Vector& v) const {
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
const Matrix& powerOfTwo(int power, Step step) {
  [[maybe_unused]] static const Step madeFor = step;
  assert(step == madeFor);
  static std::array<std::unique_ptr<const Matrix>, kPowers> made;
  for (int k = kFirstPower; k <= power; ++k) {
    std::unique_ptr<const Matrix>& m = made[static_cast<std::size_t>(k)];
    if (m == nullptr) {
      m = std::make_unique<const Matrix>(
          k == kFirstPower ? stepped(step, k) : squared(*made[static_cast<std::size_t>(k - 1)]));
    }
  }
  return *made[static_cast<std::size_t>(power)];
}

}  // namespace

void Random::jump(std::uint64_t n) {
  static_assert(std::uint64_t{1} << kFirstPower == kLeastJump);
  for (; n != 0; n &= n - 1) state_ = powerOfTwo(std::countr_zero(n), advance).times(state_);
}
