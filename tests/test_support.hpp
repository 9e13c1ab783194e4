#pragma once

#include <string>
#include <string_view>

#include "output.hpp"

// A sink that collects everything written into `bytes`.
inline Output::Sink appendTo(std::string& bytes) {
  return [&bytes](std::string_view chunk) { bytes += chunk; };
}
