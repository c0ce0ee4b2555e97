// The command palette rescoring every source each frame it is open, on 10,000 entries
// (target: under 3 ms per frame), next to an empty headless frame measured in the same run.
//   empty_frame          reference: one headless frame of a client that draws nothing.
//   results_two_words    build_palette_results with the query "serv prod" (two words).
//   results_empty        build_palette_results with an empty query (everything matches).
//   palette_frame_10k    one App frame with the palette open on "serv prod".
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "app/app.hpp"
#include "app/palette/palette_results.hpp"
#include "model/tree_ops.hpp"
#include "shell/headless_shell.hpp"
#include "support/headless_app.hpp"

namespace {

using calv::bench::NullClient;

const char* const kWords[] = {"Serveur", "poste", "Écran", "base", "Passerelle", "routeur", "équipement",
                              "Supervision", "atelier", "PRODUCTION", "Réseau", "impression"};

calv::Data big_data() {
  calv::Data d;
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> folders;
  for (int i = 0; i < 500; ++i) {
    calv::Entry e;
    e.id = calv::alloc_entry_id(d);
    e.kind = calv::EntryKind::Folder;
    if (!folders.empty() && rng() % 3) e.parent = folders[rng() % folders.size()];
    e.name = std::string(kWords[rng() % 12]) + " " + std::to_string(i);
    folders.push_back(e.id);
    d.entries.push_back(e);
  }
  while (d.entries.size() < 10000) {
    calv::Entry e;
    e.id = calv::alloc_entry_id(d);
    e.kind = static_cast<calv::EntryKind>(1 + rng() % 7);
    e.parent = folders[rng() % folders.size()];
    e.name = std::string(kWords[rng() % 12]) + " " + kWords[rng() % 12] + " " + std::to_string(e.id);
    e.host = "hote-" + std::to_string(e.id) + ".exemple.test";
    e.tags = {kWords[rng() % 12]};
    if (rng() % 4 == 0) {
      e.last_opened = 1700000000;
      e.open_count = static_cast<std::uint32_t>(rng() % 40);
    }
    d.entries.push_back(e);
  }
  return d;
}

const calv::Data& data() {
  static const calv::Data d = big_data();
  return d;
}

void BM_EmptyFrame(benchmark::State& state) {
  calv::HeadlessShell shell({}, [](calv::ShellCreateContext&) { return std::make_unique<NullClient>(); });
  for (auto _ : state) shell.step();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void results(benchmark::State& state, const char* query) {
  const calv::Data& d = data();
  for (auto _ : state) {
    auto r = calv::build_palette_results(query, {}, d);
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["entries"] = static_cast<double>(d.entries.size());
}
void BM_ResultsTwoWords(benchmark::State& state) { results(state, "serv prod"); }
BENCHMARK(BM_ResultsTwoWords)->Unit(benchmark::kMicrosecond);
void BM_ResultsEmpty(benchmark::State& state) { results(state, ""); }
BENCHMARK(BM_ResultsEmpty)->Unit(benchmark::kMicrosecond);

void BM_PaletteFrame10k(benchmark::State& state) {
  calv::App* app = nullptr;
  calv::AppEnv env;
  env.install_fonts = [](ImGuiContext*, float) {};
  env.config_dir = [] { return std::optional<std::filesystem::path>(); };
  calv::HeadlessShell shell({}, [&](calv::ShellCreateContext& cc) {
    auto a = std::make_unique<calv::App>(cc, calv::AppStart{}, env);
    app = a.get();
    return a;
  });
  app->doc.data = data();
  app->open_command_palette();
  app->command_palette.palette_query = "serv prod";
  shell.step();
  for (auto _ : state) shell.step();
}
BENCHMARK(BM_PaletteFrame10k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
