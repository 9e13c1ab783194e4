#include "model/pair_groups.hpp"

#include <cassert>

#include "model/memory_advice.hpp"
#include "model/pipeline.hpp"

// On a large corpus an entry's counter and its group's next place are a cache miss each,
// anywhere in megabytes. So both passes run as pipelines, as training's counting does:
// what a pair needs is fetched a stage or two before it is taken.
PairGroups groupByEntry(std::span<const EntryWordPair> pairs, std::size_t entries) {
  PairGroups groups;
  groups.starts.assign(entries + 1, 0);
  // Each group's size, in starts[e + 1] until they are summed.
  runStaggered<kStageDistance>(
      pairs.size(), [&](std::size_t i) { __builtin_prefetch(&groups.starts[pairs[i].entry + 1]); },
      [&](std::size_t i) {
        assert(pairs[i].entry < entries);
        ++groups.starts[pairs[i].entry + 1];
      });
  for (std::size_t e = 1; e <= entries; ++e) groups.starts[e] += groups.starts[e - 1];

  std::vector<std::size_t> next(groups.starts.begin(), groups.starts.end() - 1);
  reserveOnHugePages(groups.words, pairs.size());
  groups.words.resize(pairs.size());
  runStaggered<kStageDistance>(
      pairs.size(), [&](std::size_t i) { __builtin_prefetch(&next[pairs[i].entry]); },
      // The place may still move on by the time the pair is taken: a fetch is only a hint.
      [&](std::size_t i) { __builtin_prefetch(&groups.words[next[pairs[i].entry]], 1); },
      [&](std::size_t i) { groups.words[next[pairs[i].entry]++] = pairs[i].word; });
  return groups;
}
