#!/usr/bin/env bash
# Succeeds when clang++ can link a fuzz harness, wherever its runtime is installed: the
# test command runs the fuzz stage then, and CI installs the runtime otherwise.
command -v clang++ >/dev/null &&
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
  clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null
