// Prints the hash key that this process picked, as the program picks its own: the test
// that every run gets a key of its own starts it several times.

#include <cstdio>

#include "model/hash_key.hpp"

int main() {
  for (const std::uint64_t lane : HashKey::process().lanes)
    std::printf("%016llx\n", static_cast<unsigned long long>(lane));
}
