#include "model/pair_groups.hpp"

#include <cassert>

#include "model/memory_advice.hpp"

PairGroups groupByEntry(const std::vector<EntryWordPair>& pairs, std::size_t entries) {
  PairGroups groups;
  groups.starts.assign(entries + 1, 0);
  for (const EntryWordPair& pair : pairs) {
    assert(pair.entry < entries);
    ++groups.starts[pair.entry + 1];
  }
  for (std::size_t e = 1; e <= entries; ++e) groups.starts[e] += groups.starts[e - 1];

  std::vector<std::size_t> next(groups.starts.begin(), groups.starts.end() - 1);
  reserveOnHugePages(groups.words, pairs.size());
  groups.words.resize(pairs.size());
  for (const EntryWordPair& pair : pairs) groups.words[next[pair.entry]++] = pair.word;
  return groups;
}
