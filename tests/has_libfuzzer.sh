#!/usr/bin/env bash
# Succeeds when clang++ can link a fuzz harness, wherever its runtime is installed: the
# test command runs the fuzz stage then, and CI installs the runtime otherwise. When it
# cannot, says why in one line on standard output, which the test command gives as the
# fuzz stage's reason to skip.
if ! command -v clang++ >/dev/null; then
  echo "no clang++ here"
  exit 1
fi
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
  clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "$(clang++ --version 2>/dev/null | head -n 1 || echo clang++) cannot link a fuzz harness: no libFuzzer runtime for it"
  exit 1
fi
