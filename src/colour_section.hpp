#pragma once

// ColourSection: while the generated text is written in colour, a signal that ends or
// stops the program first puts the terminal's colour back, so that the shell's prompt and
// whatever is typed after it do not stay bold green.
//
// For as long as a ColourSection lives:
//   - SIGINT, SIGTERM and SIGHUP write kColourOff to standard output, then end the program
//     by the same signal with its default action, so that the shell still sees it;
//   - SIGTSTP writes kColourOff before the program stops, and SIGCONT writes kColourOn
//     when it goes on.
// Each of those writes is one write(2) straight to the descriptor, past any buffer: bytes
// still buffered when the program ends are lost, but what reaches the terminal ends with
// the reset. Outside the section, and after it, the signals keep their default actions.
// Only one section may be alive at a time.

#include <string_view>

inline constexpr std::string_view kColourOn = "\x1b[32;1m";  // bold green
inline constexpr std::string_view kColourOff = "\x1b[0m";

class ColourSection {
 public:
  // Call right after kColourOn has been written (buffered or not).
  ColourSection();
  // Call once kColourOff has reached standard output.
  ~ColourSection();

  ColourSection(const ColourSection&) = delete;
  ColourSection& operator=(const ColourSection&) = delete;
};
