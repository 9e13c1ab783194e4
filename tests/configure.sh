#!/usr/bin/env bash
# Configures a preset's build, as the test command's stages use it, and makes sure that
# the build is the one the preset names (tests/check_build.cmake). When it is not, as
# when CMake finds another compiler on PATH than the one it cached, deletes the cache and
# configures again without the preset's variables, the build is configured afresh.
#
#   bash tests/configure.sh PRESET  exits 0 when the preset's build is configured as it
#                                   says; 1 when it cannot be, saying why on standard
#                                   error, and in the file "$STAGE_FAIL_REASON" when set
set -uo pipefail
cd "$(dirname "$0")/.."
preset=$1

# How the build differs from the preset's, on one line; nothing when it does not.
differences() {
  cmake -DPRESET="$preset" -P tests/check_build.cmake 2>&1 | paste -sd ';' | sed 's/;/; /g'
}

refuse() {
  [ -z "${STAGE_FAIL_REASON-}" ] || echo "$*" >"$STAGE_FAIL_REASON"
  echo "configure.sh: $preset: $*" >&2
  exit 1
}

cmake --preset "$preset" || refuse "the configuring failed"
why=$(differences)
if [ -n "$why" ]; then
  echo "configure.sh: $preset: not the build it names ($why): configuring it afresh"
  # Every preset builds in build/NAME. Its cache goes, as `cmake --fresh` (CMake 3.24)
  # would remove it, with what was configured from it.
  rm -rf "build/$preset/CMakeCache.txt" "build/$preset/CMakeFiles"
  cmake --preset "$preset" || refuse "the configuring afresh failed"
  why=$(differences)
fi
[ -z "$why" ] || refuse "not the build it names: $why"
