#!/usr/bin/env bash
# Builds and runs every test, with warnings as errors throughout:
#   1. a release build and its tests;
#   2. the end-to-end tests once more with the program under valgrind's memcheck;
#   3. a build under AddressSanitizer and UndefinedBehaviorSanitizer (assertions on);
#   4. where clang and its libFuzzer runtime are installed, the fuzz harnesses for a short,
#      fixed number of executions each (CI installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMARKOV_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# An error or a leak makes the program exit 99, which fails the test that ran it. The
# largest inputs are left out: they only take long under valgrind.
MARKOV_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible" \
  build/release/markov_tests --gtest_brief=1 \
  --gtest_filter='Answers/*:Dialogue.*:WriteFailure.*:Inputs.Corpus*:Inputs.Stdin*'

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMARKOV_WERROR=ON -DMARKOV_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null &&
    ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARKOV_WERROR=ON \
    -DMARKOV_FUZZ=ON -DMARKOV_TESTS=OFF
  cmake --build build/fuzz -j "$jobs"
  ctest --test-dir build/fuzz --output-on-failure -j "$jobs"
else
  echo "no clang with libFuzzer here: the fuzz harnesses were not run" >&2
fi
