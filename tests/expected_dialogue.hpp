#pragma once

// What the program prints, built from its parts, for the tests to compare with.

#include <string>
#include <string_view>

// Everything a run prints, given its echoed answers, what training prints and the text.
inline std::string dialogue(std::string_view word, std::string_view answer, bool refused,
                            std::string_view training, std::string_view text) {
  std::string out = "entry the first word: first word: ";
  out += word;
  out += "\nhow many words you want on the text?\nNumber of words on text to generate: ";
  out += answer;
  out += '\n';
  if (refused) out += "incorrect entry, need a positive number\n";
  out += "generating markov chains\n";
  out += training;
  out += "generating text\n\ngenerated text\n\x1b[32;1m";
  out += text;
  out += "\x1b[0m\n";
  return out;
}

// " word no exist on the memory", `count` times.
inline std::string unknownWords(int count) {
  std::string words;
  for (int i = 0; i < count; ++i) words += " word no exist on the memory";
  return words;
}
