#!/usr/bin/env bash
# Builds and runs every test, each stage in a build directory of its own (the presets of
# CMakePresets.json), with warnings as errors throughout:
#   format    every source as the project's .clang-format lays it out;
#   g++       an optimised build with g++ and libstdc++, and its tests;
#   memcheck  the end-to-end tests once more, with the program under valgrind's memcheck;
#   sanitize  an unoptimised build under AddressSanitizer and UndefinedBehaviorSanitizer;
#   clang     clang++ with libstdc++;
#   libc++    clang++ with libc++, GoogleTest built from its sources;
#   fuzz      the fuzz harnesses, for a short, fixed number of executions each.
# Every stage runs even when one before it failed. The last line sums up the tests of all
# stages, "N passed, M failed"; the exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
passed=0
failed=0

# Runs a stage's command, showing its output, and adds the tests it reports (from the
# summary of ctest or GoogleTest) to the totals. A stage that fails without reporting a
# failed test, such as a build that breaks, counts as one failed test.
stage() {
  local name=$1
  shift
  echo "=== $name"
  local log
  log=$(mktemp)
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local total=0 bad=0 line
  if line=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1); then
    read -r bad _ _ _ _ total <<<"$line"
  elif line=$(grep -Eo '^\[  PASSED  \] [0-9]+' "$log" | tail -n 1); then
    total=${line##* }
    if line=$(grep -Eo '^\[  FAILED  \] [0-9]+ test' "$log" | tail -n 1); then
      bad=$(awk '{print $4}' <<<"$line")
      total=$((total + bad))
    fi
  fi
  rm -f "$log"
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    passed=$((passed + total))
    failed=$((failed + 1))
    echo "=== $name: failed before its tests ran (counted as 1 failed)"
    return
  fi
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  echo "=== $name: $((total - bad)) passed, $bad failed"
}

# Configures, builds and tests one preset.
preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs"
}

format() {
  find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print |
    xargs clang-format --dry-run --Werror &&
    echo "100% tests passed, 0 tests failed out of 1"
}

# An error or a leak makes the program exit 99, which fails the test that ran it. The
# largest inputs are left out: they only take long under valgrind. The build is brought up
# to date first, so that a build that failed is never tested in its older state.
memcheck() {
  cmake --build --preset test -j "$jobs" >/dev/null || return
  MARKOV_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible" \
    build/test/markov_tests --gtest_brief=1 \
    --gtest_filter='Answers/*:Dialogue.*:WriteFailure.*:Inputs.Corpus*:Inputs.Stdin*'
}

stage format format
stage g++ preset test
stage memcheck memcheck
stage sanitize preset sanitize
stage clang preset clang
stage libc++ preset libcxx
if bash tests/has_libfuzzer.sh; then
  stage fuzz preset fuzz
else
  echo "=== fuzz: skipped, no clang with libFuzzer here"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
