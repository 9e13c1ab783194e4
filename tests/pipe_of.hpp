#pragma once

// A pipe that holds given bytes, for tests that read their input from a descriptor.

#include <unistd.h>

#include <cstdlib>
#include <string_view>

// A pipe's read end that yields `bytes`, then its end. The bytes must fit in the pipe's
// buffer (64 KiB on Linux), as they are all written before anything reads them.
inline int pipeOf(std::string_view bytes) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  if (write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  close(ends[1]);
  return ends[0];
}
