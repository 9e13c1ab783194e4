#!/usr/bin/env bash
# Builds the program and its tests twice, as a release build and under AddressSanitizer
# and UndefinedBehaviorSanitizer (with assertions on), warnings as errors in both, and
# runs every test in each.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMARKOV_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMARKOV_WERROR=ON -DMARKOV_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
