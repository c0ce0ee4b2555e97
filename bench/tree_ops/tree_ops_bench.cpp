// Tree operations on a large data set: 10,000 entries in 1,000 folders six levels deep.
// Each figure stands next to a plain reference loop over the same entries, measured in the same
// run, so the ratio says how much the operation costs beyond touching the data.
// Targets: full children walk < 5 ms, search over all entries < 3 ms, insert of a 20,000-entry
// parent chain < 200 ms.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/import_merge.hpp"
#include "model/tree_ops.hpp"

namespace calv {
namespace {

const char* const kWords[] = {"Serveur", "poste", "Écran", "base", "Passerelle", "routeur", "équipement",
                              "Supervision", "atelier", "FICHIERS", "Réseau", "impression"};

// 1,000 folders spread over six levels, then 9,000 connections in random folders (a few at the
// root), with mixed ASCII and accented names, tags and notes.
const Data& big_data() {
  static const Data data = [] {
    Data d;
    std::mt19937_64 rng(1);
    const int level_sizes[] = {4, 16, 60, 160, 300, 460};
    std::vector<std::uint64_t> previous, current, folders;
    for (int level = 0; level < 6; ++level) {
      current.clear();
      for (int i = 0; i < level_sizes[level]; ++i) {
        Entry e;
        e.id = alloc_entry_id(d);
        e.kind = EntryKind::Folder;
        if (level > 0) e.parent = previous[rng() % previous.size()];
        e.name = std::string(kWords[rng() % 12]) + " " + std::to_string(i);
        current.push_back(e.id);
        folders.push_back(e.id);
        d.entries.push_back(std::move(e));
      }
      previous = current;
    }
    for (int i = 0; i < 9000; ++i) {
      Entry e;
      e.id = alloc_entry_id(d);
      e.kind = static_cast<EntryKind>(1 + rng() % 7);
      if (rng() % 50) e.parent = folders[rng() % folders.size()];
      e.name = std::string(kWords[rng() % 12]) + " " + kWords[rng() % 12] + " " + std::to_string(i);
      e.host = "host-" + std::to_string(i) + ".exemple.test";
      e.username = i % 3 ? "exploitation" : "Opérateur";
      e.tags = {"prod", i % 2 ? "linux" : "windows"};
      e.notes = i % 5 ? "" : "Notes de maintenance pour l'équipe d'astreinte";
      e.order = rng() % 4 == 0 ? static_cast<std::uint32_t>(rng() % 20) : 0;
      d.entries.push_back(std::move(e));
    }
    return d;
  }();
  return data;
}

// Reference: a plain loop copying every entry's name.
void BM_Reference_CopyNames(benchmark::State& state) {
  const Data& d = big_data();
  for (auto _ : state) {
    std::vector<std::string> names;
    names.reserve(d.entries.size());
    for (const Entry& e : d.entries) names.push_back(e.name);
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_Reference_CopyNames)->Unit(benchmark::kMillisecond);

// The whole tree listed in display order, as the navigation tree shows it expanded.
void BM_FullWalk_ChildrenIndex(benchmark::State& state) {
  const Data& d = big_data();
  for (auto _ : state) {
    const ChildrenIndex index(d);
    std::vector<std::uint64_t> order;
    order.reserve(d.entries.size());
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(d.entries.size());
    std::vector<std::uint64_t> stack(index.children(std::nullopt).rbegin(), index.children(std::nullopt).rend());
    while (!stack.empty()) {
      const std::uint64_t id = stack.back();
      stack.pop_back();
      if (!seen.insert(id).second) continue;
      order.push_back(id);
      const auto& kids = index.children(id);
      stack.insert(stack.end(), kids.rbegin(), kids.rend());
    }
    benchmark::DoNotOptimize(order.data());
    if (order.size() != d.entries.size()) state.SkipWithError("walk missed entries");
  }
}
BENCHMARK(BM_FullWalk_ChildrenIndex)->Unit(benchmark::kMillisecond);

// The same walk calling children_ids once per folder: one scan of the list each.
void BM_FullWalk_ChildrenIdsPerFolder(benchmark::State& state) {
  const Data& d = big_data();
  for (auto _ : state) {
    std::vector<std::uint64_t> order;
    std::unordered_set<std::uint64_t> seen;
    std::vector<std::optional<std::uint64_t>> stack{std::nullopt};
    while (!stack.empty()) {
      const auto parent = stack.back();
      stack.pop_back();
      const auto kids = children_ids(d, parent);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it)
        if (seen.insert(*it).second) {
          order.push_back(*it);
          stack.push_back(*it);
        }
    }
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_FullWalk_ChildrenIdsPerFolder)->Unit(benchmark::kMillisecond);

// Reference: a plain case-sensitive find in every name.
void BM_Reference_FindInNames(benchmark::State& state) {
  const Data& d = big_data();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const Entry& e : d.entries) hits += e.name.find("écran") != std::string::npos;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_Reference_FindInNames)->Unit(benchmark::kMillisecond);

void BM_Search_MatchesQuery(benchmark::State& state, const char* query) {
  const Data& d = big_data();
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const Entry& e : d.entries) hits += matches_query(e, query);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK_CAPTURE(BM_Search_MatchesQuery, accented, "ÉCRAN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search_MatchesQuery, ascii_miss, "introuvable")->Unit(benchmark::kMillisecond);

void BM_Search_QueryMatcher(benchmark::State& state) {
  const Data& d = big_data();
  for (auto _ : state) {
    const QueryMatcher m("ÉCRAN");
    std::size_t hits = 0;
    for (const Entry& e : d.entries) hits += m.matches(e);
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_Search_QueryMatcher)->Unit(benchmark::kMillisecond);

void BM_Search_QueryMatcherList(benchmark::State& state, const char* query) {
  const Data& d = big_data();
  for (auto _ : state) {
    const QueryMatcher m(query);
    benchmark::DoNotOptimize(m.matching(d.entries).size());
  }
}
BENCHMARK_CAPTURE(BM_Search_QueryMatcherList, accented, "ÉCRAN")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search_QueryMatcherList, ascii_miss, "introuvable")->Unit(benchmark::kMillisecond);

// Path labels of 1,000 rows (a screenful of search results and more), taken across the list.
void BM_PathLabels_Indexed(benchmark::State& state) {
  const Data& d = big_data();
  for (auto _ : state) {
    const EntryIndex index(d.entries);
    std::size_t total = 0;
    for (std::size_t i = 0; i < d.entries.size(); i += 10) total += entry_path_label(d, index, d.entries[i].id).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PathLabels_Indexed)->Unit(benchmark::kMillisecond);

void BM_PathLabels_Scanning(benchmark::State& state) {
  const Data& d = big_data();
  for (auto _ : state) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < d.entries.size(); i += 10) total += entry_path_label(d, d.entries[i].id).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PathLabels_Scanning)->Unit(benchmark::kMillisecond);

std::vector<Entry> parent_chain(std::size_t n) {
  std::vector<Entry> chain(n);
  for (std::size_t i = 0; i < n; ++i) {
    chain[i].id = 100 + i;
    if (i) chain[i].parent = 100 + i - 1;
    chain[i].name = "maillon " + std::to_string(i);
    chain[i].credential_id = 100;
  }
  return chain;
}

// Reference: appending the same 20,000 entries to a copy of the data set by a plain loop.
void BM_Reference_AppendChain(benchmark::State& state) {
  const std::vector<Entry> chain = parent_chain(20000);
  for (auto _ : state) {
    state.PauseTiming();
    Data d = big_data();
    std::vector<Entry> in = chain;
    state.ResumeTiming();
    d.entries.reserve(d.entries.size() + in.size());
    for (Entry& e : in) d.entries.push_back(std::move(e));
    benchmark::DoNotOptimize(d.entries.data());
    state.PauseTiming();
    d = Data();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Reference_AppendChain)->Unit(benchmark::kMillisecond);

void BM_InsertImported_Chain(benchmark::State& state) {
  const std::vector<Entry> chain = parent_chain(20000);
  for (auto _ : state) {
    state.PauseTiming();
    Data d = big_data();
    std::vector<Entry> in = chain;
    state.ResumeTiming();
    benchmark::DoNotOptimize(insert_imported(d, std::move(in), "Import"));
    state.PauseTiming();
    d = Data();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertImported_Chain)->Unit(benchmark::kMillisecond);

// A chain that ends in a cycle, listed bottom first: every entry is cut on its own.
void BM_InsertImported_ChainUnderCycle(benchmark::State& state) {
  std::vector<Entry> chain = parent_chain(20000);
  chain[0].parent = 100 + 19999;  // close the loop at the top
  std::vector<Entry> reversed(chain.rbegin(), chain.rend());
  reversed.push_back(Entry());
  reversed.back().id = 1;
  reversed.back().parent = 100;  // one entry below the cycle
  for (auto _ : state) {
    state.PauseTiming();
    Data d = big_data();
    std::vector<Entry> in = reversed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(insert_imported(d, std::move(in), "Import"));
    state.PauseTiming();
    d = Data();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertImported_ChainUnderCycle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace calv

BENCHMARK_MAIN();
