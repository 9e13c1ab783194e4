#pragma once

// ColourSection: while the generated text is written in colour, a signal that ends the
// program, or stops it while it writes to a terminal, first puts the colour back, so that
// the shell's prompt and whatever is typed after it do not stay bold green.
//
// For as long as a ColourSection is open:
//   - SIGINT, SIGTERM, SIGHUP and SIGQUIT write kColourOff to standard output, whatever it
//     is, then end the program by the same signal with its default action, so that the
//     shell still sees it;
//   - if standard output is a terminal when the section opens, SIGTSTP writes kColourOff
//     before the program stops, and kColourOn again once it is continued. Anywhere else
//     SIGTSTP keeps its action: a stopped and continued run into a file or a pipe writes
//     exactly the bytes of an uninterrupted one.
// Each of those writes is one write(2) straight to the descriptor, past any buffer: bytes
// still buffered when the program ends are lost, but what reaches standard output ends
// with the reset. Outside the section the signals keep the actions they had; one that was
// ignored when the section opened stays ignored. Only one section may be open at a time.

#include <functional>
#include <string_view>

inline constexpr std::string_view kColourOn = "\x1b[32;1m";  // bold green
inline constexpr std::string_view kColourOff = "\x1b[0m";

class ColourSection {
 public:
  // Opens the section. Call right after kColourOn has been written, buffered or not.
  ColourSection();
  // Closes the section if end() has not: on the way out of a failure.
  ~ColourSection();

  ColourSection(const ColourSection&) = delete;
  ColourSection& operator=(const ColourSection&) = delete;

  // Closes the section: `writeReset` makes kColourOff, written already, reach standard
  // output. The signals wait meanwhile and find their old actions afterwards, so that no
  // stop and continue can set the colour again once the reset is out.
  void end(const std::function<void()>& writeReset);

 private:
  bool open_ = true;
};
