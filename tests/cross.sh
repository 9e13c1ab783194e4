#!/usr/bin/env bash
# The program on other machines: 64-bit ARM, 64-bit big-endian s390x, RISC-V, 32-bit ARM
# and 32-bit x86. For each, it builds the program with a cross compiler and this
# project's CMake (optimised, linked statically, in build/cross-TARGET), runs the
# end-to-end tests against that binary under qemu-user, and checks that the binary writes
# exactly the native build's bytes on a corpus of a million Zipf-distributed words and on
# the King James Bible, from the most frequent word, another common one, the empty word and
# a word of neither corpus. The native build is the test preset's, brought up to date here.
#
#   bash tests/cross.sh [REPORT]  runs it; the exit status is 1 when any check failed,
#                                 and 77, the tools it lacks named, when it cannot run here
#
# REPORT, when given, receives every end-to-end test and every byte check as a JUnit test
# case, each named after its target, for the test command to count. MARKOV_JOBS sets how
# many jobs the builds and tests run at once (all the cores by default).
#
# It needs the cross compilers TARGET-g++, qemu-user's qemu-ARCH, python3 for the Zipf
# corpus and Debian's bible-kjv for the Bible.
set -uo pipefail
cd "$(dirname "$0")/.."

# The targets, each with the qemu-user emulator that runs its programs.
targets=(aarch64-linux-gnu s390x-linux-gnu riscv64-linux-gnu arm-linux-gnueabihf i686-linux-gnu)
declare -A emulator=(
  [aarch64-linux-gnu]=qemu-aarch64 [s390x-linux-gnu]=qemu-s390x
  [riscv64-linux-gnu]=qemu-riscv64 [arm-linux-gnueabihf]=qemu-arm [i686-linux-gnu]=qemu-i386)
count=3000  # words generated from each starting word

missing=()
for target in "${targets[@]}"; do
  command -v "$target-g++" >/dev/null || missing+=("$target-g++")
  command -v "${emulator[$target]}" >/dev/null || missing+=("${emulator[$target]}")
done
command -v bible >/dev/null || missing+=(bible)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  # The test command counts the stage as skipped, for this reason.
  reason="not installed here: ${missing[*]}"
  if [ -n "${STAGE_SKIP_REASON-}" ]; then
    echo "$reason" >"$STAGE_SKIP_REASON"
  else
    echo "cross: $reason"
  fi
  exit 77
fi

jobs=${MARKOV_JOBS:-$(nproc)}
out=build/cross
mkdir -p "$out"
report=${1:-/dev/null}
: >"$report"
failed=0
fail() {
  echo "cross: FAILED: $*"
  failed=1
}

bash tests/configure.sh test >/dev/null && cmake --build --preset test -j "$jobs" >/dev/null ||
  { fail "the native build"; exit 1; }

# The builds, side by side, each leaving its exit status beside its log.
for target in "${targets[@]}"; do
  ( (cmake -S . -B "build/cross-$target" -DCMAKE_CXX_COMPILER="$target-g++" \
    -DCMAKE_BUILD_TYPE=Release -DMARKOV_TESTS=OFF -DMARKOV_WERROR=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-static &&
    cmake --build "build/cross-$target" -j $(((jobs + 4) / 5))) >"$out/build-$target.log" 2>&1
  echo $? >"$out/build-$target.status") &
done
wait
built=()
for target in "${targets[@]}"; do
  if [ "$(cat "$out/build-$target.status")" = 0 ]; then
    built+=("$target")
  else
    cat "$out/build-$target.log"
    fail "$target: the build"
    echo "<testcase name=\"$target: the build\" status=\"fail\"/>" >>"$report"
  fi
done

# The end-to-end tests, each target's under its emulator, one target after another (they
# share the native build's test directory); those that only the native process can show
# skip under a wrapper.
for target in "${built[@]}"; do
  if MARKOV_TEST_WRAPPER="${emulator[$target]}" MARKOV_TEST_PROGRAM="$PWD/build/cross-$target/markov" \
    ctest --preset test -L '^end-to-end$' --no-tests=error -j "$jobs" \
      --output-junit "$PWD/$out/tests-$target.xml" >"$out/tests-$target.log" 2>&1; then
    echo "cross: $target: end-to-end tests: $(grep 'tests passed' "$out/tests-$target.log")," \
      "$(grep -cE '^\s*[0-9]+ - .*\(Skipped\)$' "$out/tests-$target.log") skipped"
  else
    cat "$out/tests-$target.log"
    fail "$target: end-to-end tests"
  fi
  sed "s/<testcase name=\"/<testcase name=\"$target: /" "$out/tests-$target.xml" >>"$report"
done

# The corpora, made once.
zipf="$out/zipf-1m.txt"
[ -s "$zipf" ] || python3 bench/make_corpus.py 1000000 50000 "$zipf"
kjv="$out/kjv.txt"
[ -s "$kjv" ] || bible "Gen1:1-Rev22:21" >"$kjv"

# The most frequent word of a corpus, the empty word aside (line feeds are spaces).
mostFrequent() {
  tr '\n' ' ' <"$1" | tr -s ' ' '\n' | sort | uniq -c | sort -rn | awk '$2 != "" {print $2; exit}'
}

# Each corpus from each of its starting words: the native run, then every target's
# compared with it byte for byte as it is written (the progress lines make tens of MB).
runs=0
same=0
for corpus in "$zipf" "$kjv"; do
  name=$(basename "$corpus" .txt)
  dir="$out/$name"
  mkdir -p "$dir"
  cp "$corpus" "$dir/text.txt"
  common=$([ "$corpus" = "$kjv" ] && echo God || echo be)
  words=("$(mostFrequent "$corpus")" "$common" "" "neither-corpus-has-it")
  echo "cross: $name from '${words[0]}', '$common', the empty word and '${words[3]}'"
  for word in "${words[@]}"; do
    printf '%s\n%s\n' "$word" "$count" >"$dir/input"
    (cd "$dir" && ../../test/markov <input >native.out)
    for target in "${built[@]}"; do
      (cd "$dir" && "${emulator[$target]}" "../../cross-$target/markov" <input |
        cmp - native.out >"$target.cmp" 2>&1 || echo "(status $?)" >>"$target.cmp") &
    done
    wait
    for target in "${built[@]}"; do
      runs=$((runs + 1))
      check="$target: the native bytes on $name from '$word'"
      if [ -s "$dir/$target.cmp" ]; then
        fail "$check: $(paste -sd " " "$dir/$target.cmp")"
        echo "<testcase name=\"$check\" status=\"fail\"/>" >>"$report"
      else
        same=$((same + 1))
        echo "<testcase name=\"$check\" status=\"run\"/>" >>"$report"
      fi
    done
  done
  rm -r "$dir"
done
echo "cross: the native bytes in $same of $runs runs (${#built[@]} targets, 2 corpora, 4 words each)"
exit "$failed"
