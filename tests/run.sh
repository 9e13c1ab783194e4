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
#   fuzz      the fuzz harnesses, for a short, fixed number of executions each;
#   cross     the program built for other machines, its end-to-end tests under qemu-user,
#             and its text against the native build's (tests/cross.sh), where the cross
#             compilers and emulators are installed.
# Stages named as arguments run alone: `bash tests/run.sh memcheck fuzz`.
#
# First every tool the stages run is run once, to see that it works; each one missing or
# broken is named once, on a line of its own. A stage that needs it then fails without
# running, or, when it is optional, is skipped. A stage can also find that it cannot run
# here (the fuzz stage, where clang has no libFuzzer runtime; the cross stage, where
# the cross compilers or emulators are missing): it is skipped, and says why
# on a line of its own, as does each test that skips. Every stage runs even when one
# before it failed. The last line sums up the tests of all stages, "N passed, M failed,
# K skipped", a stage that did not run counted as one failed or one skipped test; the
# exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${MARKOV_JOBS:-$(nproc)}  # how many jobs the builds and tests run at once
passed=0
failed=0
skipped=0

# The stages, in the order they run: add_stage NAME TOOLS KIND COMMAND... records a stage
# named NAME that runs the tools TOOLS (a list in one word), is required or optional
# (KIND), and runs COMMAND.
names=()
declare -A tools_of kind_of command_of
add_stage() {
  local name=$1
  names+=("$name")
  tools_of[$name]=$2
  kind_of[$name]=$3
  shift 3
  command_of[$name]="$*"
}

# A stage's command that finds it cannot run here calls `skip REASON`, or, as a script of
# its own, writes its reason to the file "$STAGE_SKIP_REASON" and exits with status 77.
export STAGE_SKIP_REASON
skip() {
  echo "$*" >"$STAGE_SKIP_REASON"
  return 77
}

# Counts the stage NAME as one skipped test, for REASON.
skip_stage() {
  skipped=$((skipped + 1))
  echo "=== $1: skipped, $2 (counted as 1 skipped)"
}

# Counts the stage NAME as one failed test, for REASON.
fail_stage() {
  failed=$((failed + 1))
  echo "=== $1: $2 (counted as 1 failed)"
}

# Each tool checked, by its name, and what is wrong with each one that cannot be run.
declare -A tool_checked tool_problem
check_tools() {
  local tool status
  for tool in "$@"; do
    [ -v "tool_checked[$tool]" ] && continue
    tool_checked[$tool]=1
    if ! command -v "$tool" >/dev/null; then
      tool_problem[$tool]="not found"
    else
      "$tool" --version >/dev/null 2>&1 </dev/null
      status=$?
      [ "$status" -eq 0 ] && continue
      tool_problem[$tool]="cannot run (exit $status)"
    fi
    echo "$tool: ${tool_problem[$tool]}"
  done
}

# Names each test that the JUnit report $1 holds as skipped, with the reason it gave, one
# line each: GoogleTest writes it on the line after the one that ends in ": Skipped".
skip_reasons() {
  awk '/<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                      skipped = 0; reason = 0 }
    /<testcase .*status="disabled"/ { print "    skipped " name ": disabled" }
    /<skipped / { skipped = 1 }
    reason { print "    skipped " name ": " (/^\[  SKIPPED \]/ ? "no reason given" : $0); reason = 0 }
    skipped && /: Skipped$/ { reason = 1 }' "$1"
}

# Runs the stage NAME, showing its output, and adds its tests to the totals. A command
# that tests through ctest has it write its JUnit report to the file "$report", where ctest
# records each test's result as its exit status gave it, or its timeout, and whether it
# skipped; a command that leaves no report is one test, passed when it exits 0. A stage
# whose command fails without a failed test, such as a build that breaks, or that runs no
# test at all, counts as one failed test.
stage() {
  local name=$1 tool wanting=()
  echo "=== $name"
  for tool in ${tools_of[$name]}; do
    [ -v "tool_problem[$tool]" ] && wanting+=("$tool")
  done
  if [ ${#wanting[@]} -gt 0 ]; then
    local why
    why="as it needs $(printf '%s, ' "${wanting[@]}")"
    why=${why%, }
    if [ "${kind_of[$name]}" = optional ]; then
      skip_stage "$name" "$why"
    else
      fail_stage "$name" "not run, $why"
    fi
    return
  fi
  report=$(mktemp)
  STAGE_SKIP_REASON=$(mktemp)
  ${command_of[$name]}
  local status=$?
  local ran=0 bad=0 skip=0 reported=0
  if [ "$status" -eq 77 ] && [ -s "$STAGE_SKIP_REASON" ]; then
    skip_stage "$name" "$(<"$STAGE_SKIP_REASON")"
    rm -f "$report" "$STAGE_SKIP_REASON"
    return
  fi
  if [ -s "$report" ]; then
    reported=1
    skip_reasons "$report"
    ran=$(grep -c '<testcase .* status="run"' "$report")
    skip=$(grep -cE '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"|status="disabled"' "$report")
    bad=$(($(grep -c '<testcase ' "$report") - ran - skip))  # failed, timed out or never started
  elif [ "$status" -eq 0 ]; then
    ran=1
  fi
  rm -f "$report" "$STAGE_SKIP_REASON"
  passed=$((passed + ran))
  skipped=$((skipped + skip))
  if [ "$bad" -eq 0 ] && { [ "$status" -ne 0 ] || [ "$ran" -eq 0 ]; }; then
    local why="failed before its tests ran"
    if [ "$ran" -gt 0 ]; then
      why="failed, though none of its tests did"
    elif [ "$reported" -eq 1 ] || [ "$status" -eq 0 ]; then
      why="ran no test"
    fi
    fail_stage "$name" "$why"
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
# unchecked there, and those tests say so as they skip. The build is brought up to date
# first, so that a build that failed is never tested in its older state.
memcheck() {
  cmake --build --preset test -j "$jobs" >/dev/null || return
  MARKOV_TEST_WRAPPER="valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible" \
    ctest --preset test -L '^end-to-end$' --no-tests=error -j "$jobs" --output-junit "$report"
}

# The cross stage reports its tests, those of each target, as ctest does.
cross() {
  bash tests/cross.sh "$report"
}

fuzz() {
  local why
  why=$(bash tests/has_libfuzzer.sh) || skip "$why" || return
  preset fuzz
}

#         name      tools it runs                 kind      command
add_stage format    clang-format                  required  format
add_stage manual    groff                         required  manual
add_stage g++       "cmake ctest g++"             required  preset test
add_stage memcheck  "cmake ctest g++ valgrind"    required  memcheck
add_stage sanitize  "cmake ctest g++"             required  preset sanitize
add_stage clang     "cmake ctest clang++"         required  preset clang
add_stage libc++    "cmake ctest clang clang++"   required  preset libcxx
add_stage fuzz      "cmake ctest clang++"         optional  fuzz
add_stage cross     "cmake ctest g++"             optional  cross

chosen=("$@")
[ $# -gt 0 ] || chosen=("${names[@]}")
for name in "${chosen[@]}"; do
  if [ ! -v "kind_of[$name]" ]; then
    echo "run.sh: no stage named $name; the stages are: ${names[*]}" >&2
    exit 2
  fi
done
for name in "${chosen[@]}"; do check_tools ${tools_of[$name]}; done
for name in "${chosen[@]}"; do stage "$name"; done

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
