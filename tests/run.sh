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
#
# Each stage shows one line, then each of its tests that failed with its output, and each
# that skipped with its reason; all else it writes, its configuring and building among
# it, goes to build/logs/STAGE.log, which its line names when it fails. A stage builds
# what its preset names or fails (tests/configure.sh). Each stage that builds the tests
# also runs each GoogleTest binary as one process, its tests shuffled by a seed that the
# run chooses (MARKOV_SHUFFLE_SEED sets it), so that no test passes only alone or in one
# order: each test that fails there counts as a failed test, shown with the command that
# repeats its run.
set -uo pipefail
cd "$(dirname "$0")/.."
# What the caller's environment would change of the tests: GoogleTest's own settings (a
# GTEST_FILTER would leave tests out even of those ctest finds as the build lists them),
# and the program that the end-to-end tests run, and under what, which only the memcheck
# and cross stages set.
unset "${!GTEST_@}" MARKOV_TEST_WRAPPER MARKOV_TEST_PROGRAM
jobs=${MARKOV_JOBS:-$(nproc)}  # how many jobs the builds and tests run at once
seed=${MARKOV_SHUFFLE_SEED:-$((RANDOM % 99999 + 1))}  # GoogleTest takes 1 to 99999
logs=build/logs
mkdir -p "$logs"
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
# One that fails before its tests can say why in the file "$STAGE_FAIL_REASON".
export STAGE_SKIP_REASON STAGE_FAIL_REASON
skip() {
  echo "$*" >"$STAGE_SKIP_REASON"
  return 77
}

# Counts the stage NAME as one skipped test, for REASON.
skip_stage() {
  skipped=$((skipped + 1))
  echo "=== $1: skipped, $2 (counted as 1 skipped)"
}

# Counts the stage NAME as one failed test, for REASON, naming its LOG when it has one.
fail_stage() {
  failed=$((failed + 1))
  echo "=== $1: $2 (counted as 1 failed${3:+; log: $3})"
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

# Shows each test that the JUnit report $1 holds as failed, timed out or never started,
# with the output it gave, indented.
failures() {
  awk 'function unescape(text) {
         gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
         gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text); return text }
    /<testcase / { match($0, /name="[^"]*"/); name = unescape(substr($0, RSTART + 6, RLENGTH - 7))
                   bad = $0 !~ /status="(run|disabled)"/; output = ""; inside = 0 }
    /<skipped / { bad = 0 }
    /<system-out>/ { inside = 1; sub(/.*<system-out>/, "") }
    inside { line = $0; sub(/<\/system-out>.*/, "", line); output = output "      " unescape(line) "\n" }
    /<\/system-out>/ { inside = 0 }
    /<\/testcase>|<testcase .*\/>/ { if (bad) printf "    failed %s\n%s", name, output; bad = 0 }' "$1"
}

# Whether the stage NAME can run: when a tool it needs is missing or broken, fails it,
# or skips it when it is optional, and returns 1.
can_run() {
  local name=$1 tool wanting=() why
  for tool in ${tools_of[$name]}; do
    [ -v "tool_problem[$tool]" ] && wanting+=("$tool")
  done
  [ ${#wanting[@]} -gt 0 ] || return 0
  why="as it needs $(printf '%s, ' "${wanting[@]}")"
  why=${why%, }
  if [ "${kind_of[$name]}" = optional ]; then
    skip_stage "$name" "$why"
  else
    fail_stage "$name" "not run, $why"
  fi
  return 1
}

# Runs the stage NAME, its output going to its log, and adds its tests to the totals. A
# command that tests through ctest has it write its JUnit report to the file "$report",
# where ctest records each test's result as its exit status gave it, or its timeout, and
# whether it skipped; a command that leaves no report is one test, passed when it exits 0.
stage() {
  local name=$1 log="$logs/$1.log" status
  can_run "$name" || return
  report=$(mktemp)
  STAGE_SKIP_REASON=$(mktemp)
  STAGE_FAIL_REASON=$(mktemp)
  ${command_of[$name]} >"$log" 2>&1 </dev/null
  status=$?
  if [ "$status" -eq 77 ] && [ -s "$STAGE_SKIP_REASON" ]; then
    skip_stage "$name" "$(<"$STAGE_SKIP_REASON")"
  else
    tally "$name" "$status" "$log"
  fi
  rm -f "$report" "$STAGE_SKIP_REASON" "$STAGE_FAIL_REASON"
}

# Adds the tests of the stage NAME, whose command ended with STATUS, to the totals, and
# shows its line, its failures and its skips. A stage whose command fails without a
# failed test, such as a build that breaks, or that runs no test at all, counts as one
# failed test, for the reason the command gave or else with the end of its LOG shown.
tally() {
  local name=$1 status=$2 log=$3 ran=0 bad=0 skip=0 reported=0 why
  if [ -s "$report" ]; then
    reported=1
    ran=$(grep -c '<testcase .* status="run"' "$report")
    skip=$(grep -cE '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"|status="disabled"' "$report")
    bad=$(($(grep -c '<testcase ' "$report") - ran - skip))  # failed, timed out or never started
  elif [ "$status" -eq 0 ]; then
    ran=1
  fi
  passed=$((passed + ran))
  skipped=$((skipped + skip))
  if [ "$bad" -eq 0 ] && { [ "$status" -ne 0 ] || [ "$ran" -eq 0 ]; }; then
    why=$(<"$STAGE_FAIL_REASON")
    if [ -n "$why" ]; then
      fail_stage "$name" "$why" "$log"
    else
      why="failed before its tests ran"
      if [ "$ran" -gt 0 ]; then
        why="failed, though none of its tests did"
      elif [ "$reported" -eq 1 ] || [ "$status" -eq 0 ]; then
        why="ran no test"
      fi
      fail_stage "$name" "$why" "$log"
      tail -n 30 "$log" | sed 's/^/      /'
    fi
  elif [ "$bad" -gt 0 ]; then
    failed=$((failed + bad))
    echo "=== $name: $ran passed, $bad failed, $skip skipped (log: $log)"
    failures "$report"
  else
    echo "=== $name: $ran passed, $bad failed, $skip skipped"
  fi
  [ "$reported" -eq 0 ] || skip_reasons "$report"
}

# Configures, builds and tests one preset, and runs its GoogleTest binaries each as one
# process when it builds the tests.
preset() {
  bash tests/configure.sh "$1" && cmake --build --preset "$1" -j "$jobs" || return
  ctest --preset "$1" -j "$jobs" --output-junit "$report"
  local status=$?
  [ "$(cache_value "build/$1" MARKOV_TESTS)" != ON ] || in_one_process "build/$1"
  return "$status"
}

# The value of the cache variable $2 in the build directory $1.
cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# Each GoogleTest binary that the tests are built into.
googletest_binaries=(markov_tests markov_end_to_end_tests)

# Runs each GoogleTest binary of the build directory $1 as one process, side by side,
# where ctest runs them, its tests shuffled by the run's seed. A binary that runs past
# five tests' timeouts is stopped. Each test that fails there goes into the report as a
# failed test of its own, with its output and the command that repeats the run; a
# process that ends without finishing its tests, as one failed test with the end of its
# output.
in_one_process() {
  local dir=$1 binary limit
  limit=$((5 * $(cache_value "$dir" MARKOV_TEST_TIMEOUT)))
  for binary in "${googletest_binaries[@]}"; do
    (cd "$dir" && timeout "$limit" "./$binary" --gtest_shuffle --gtest_random_seed="$seed" \
      >"$binary.one-process.log" 2>&1
    local status=$?
    [ "$status" -ne 124 ] || status="124, stopped after $limit s"
    echo "$status" >"$binary.one-process.status") &
  done
  wait
  for binary in "${googletest_binaries[@]}"; do
    cat "$dir/$binary.one-process.log"
    one_process_failures "$binary" "(cd $dir && ./$binary --gtest_shuffle --gtest_random_seed=$seed)" \
      "$(<"$dir/$binary.one-process.status")" <"$dir/$binary.one-process.log" >>"$report"
  done
}

# Turns the output of GoogleTest binary $1, run as one process by the command $2 and
# ended with status $3, into a JUnit test case for each test that failed, named after the
# binary, or into one for the run when it ended in no verdict.
one_process_failures() {
  awk -v binary="$1" -v command="$2" -v status="$3" '
    function escape(text) {
      gsub(/&/, "\\&amp;", text); gsub(/</, "\\&lt;", text); gsub(/>/, "\\&gt;", text)
      gsub(/"/, "\\&quot;", text); return text }
    function emit(name, output) {
      printf "<testcase name=\"%s\" status=\"fail\"><system-out>%s%s</system-out></testcase>\n",
        escape(binary " as one process: " name), escape(output), escape("to repeat: " command)
      emitted = 1 }
    /^\[ RUN      \] / { test = substr($0, 14); output = "" }
    test != "" { output = output $0 "\n" }
    /^\[       OK \] |^\[  SKIPPED \] / { test = "" }
    /^\[  FAILED  \] / && test != "" { emit(test, output); test = "" }
    { tail[NR % 30] = $0 }
    END {
      if (test != "") emit(test, output "the process ended here, with status " status "\n")
      else if (status != 0 && !emitted) {
        for (i = NR - 29; i <= NR; i++) if (i > 0) last = last tail[i % 30] "\n"
        emit("the run", last "the process ended with status " status "\n")
      } }'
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
  bash tests/configure.sh test && cmake --build --preset test -j "$jobs" || return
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
