#!/usr/bin/env bash
# Builds and runs every test, each stage in a build directory of its own (the presets of
# CMakePresets.json), with warnings as errors throughout:
#   format    every source as the project's .clang-format lays it out;
#   manual    the manual page renders without a warning;
#   g++       an optimised build with g++ and libstdc++, and its tests;
#   memcheck  the end-to-end tests once more, with the program under valgrind's memcheck;
#   sanitize  an unoptimised build under AddressSanitizer and UndefinedBehaviorSanitizer;
#   clang     clang++ with libstdc++;
#   libc++    clang++ with libc++, GoogleTest built from its sources;
#   fuzz      the fuzz harnesses, for a short, fixed number of executions each.
# Every stage runs even when one before it failed. The last line sums up the tests of all
# stages, "N passed, M failed, K skipped"; the exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
passed=0
failed=0
skipped=0

# Runs a stage's command, showing its output, and adds its tests to the totals. A command
# that tests through ctest has it write its JUnit report to the file "$report", where ctest
# records each test's result as its exit status gave it, or its timeout, and whether it
# skipped; a command that leaves no report is one test, passed when it exits 0. A stage
# whose command fails without a failed test, such as a build that breaks, or that runs no
# test at all, counts as one failed test.
stage() {
  local name=$1
  shift
  echo "=== $name"
  report=$(mktemp)
  "$@"
  local status=$?
  local ran=0 bad=0 skip=0 reported=0
  if [ -s "$report" ]; then
    reported=1
    ran=$(grep -c '<testcase .* status="run"' "$report")
    skip=$(grep -cE '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"|status="disabled"' "$report")
    bad=$(($(grep -c '<testcase ' "$report") - ran - skip))  # failed, timed out or never started
  elif [ "$status" -eq 0 ]; then
    ran=1
  fi
  rm -f "$report"
  passed=$((passed + ran))
  skipped=$((skipped + skip))
  if [ "$bad" -eq 0 ] && { [ "$status" -ne 0 ] || [ "$ran" -eq 0 ]; }; then
    local why="failed before its tests ran"
    if [ "$ran" -gt 0 ]; then
      why="failed, though none of its tests did"
    elif [ "$reported" -eq 1 ] || [ "$status" -eq 0 ]; then
      why="ran no test"
    fi
    failed=$((failed + 1))
    echo "=== $name: $why (counted as 1 failed)"
  else
    failed=$((failed + bad))
    echo "=== $name: $ran passed, $bad failed, $skip skipped"
  fi
}

# Configures, builds and tests one preset.
preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" &&
    ctest --preset "$1" -j "$jobs" --output-junit "$report"
}

format() {
  find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print |
    xargs clang-format --dry-run --Werror
}

manual() {
  local warnings
  warnings=$(groff -ww -man -z man/markov.1 2>&1) && [ -z "$warnings" ] || { echo "$warnings"; return 1; }
}

# The tests labelled end-to-end, those that run the built program, with the program under
# memcheck: an error or a leak makes it exit 99, which fails the test that ran it. What
# only the process itself can show, its memory limit, its peak and its stop, goes
# unchecked there. The build is brought up to date first, so that a build that failed is
# never tested in its older state.
memcheck() {
  cmake --build --preset test -j "$jobs" >/dev/null || return
  MARKOV_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible" \
    ctest --preset test -L '^end-to-end$' --no-tests=error -j "$jobs" --output-junit "$report"
}

stage format format
stage manual manual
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

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
