#pragma once

// State, the record of the model's table, and StateTable, the table itself.
//
// A table entry is the State of one corpus word; its NextStates are successor records,
// States of the words that came directly after it, whose own NextStates stay empty. Every
// State owns a copy of its word, so a table does not depend on the text it was trained
// on. Words are bytes: compared and copied exactly, never decoded.

#include <cstdint>
#include <string>
#include <vector>

struct State {
  std::string Word;
  // In an entry, the word's occurrences among all corpus positions but the last; in a
  // successor record, how often its word followed the entry's. A record starts at 1
  // because it is made when its word is counted for the first time.
  std::int64_t Count = 1;
  // Count as a percentage of all the corpus's words, in entries and successors alike.
  double Prob = 0;
  std::vector<State> NextStates;  // empty in a successor record
};

// The entries, in the order their words first occur in the corpus.
using StateTable = std::vector<State>;
