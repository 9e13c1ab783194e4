#pragma once

// State, the record in which the model's table is described, and States, a table spelt out
// in such records.
//
// A table entry is the State of one corpus word; its NextStates are successor records,
// States of the words that came directly after it, whose own NextStates stay empty. Every
// State owns a copy of its word. Words are bytes: compared and copied exactly, never
// decoded. The model stores its table in a compact form of its own (state_table.hpp) and
// spells it out in States for whoever wants to read it that way.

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
using States = std::vector<State>;
