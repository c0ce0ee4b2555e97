// The main window with a large tree and a long activity log (targets: a frame of the whole
// window under 2 ms with 10,000 entries in 1,000 folders, every folder open; the log view
// with 100,000 lines under 1 ms).
//
//   empty_frame     reference: one headless frame of a client that draws nothing.
//   window_tree     one App::update: ribbon, rail, navigation panel with the whole tree
//                   open, the overview and the status bar.
//   window_scrolled the same with the tree scrolled to its middle.
//   log_view        one App::update showing the activity log of 100,000 lines.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "shell/headless_shell.hpp"
#include "support/headless_app.hpp"

namespace {

using calv::bench::bench_env;
using calv::bench::NullClient;

// 1,000 folders, ten at the root and the others spread below them three levels deep, and
// 10,000 entries spread over the folders.
calv::Data big_tree() {
  calv::Data d;
  std::uint64_t id = 0;
  for (int f = 0; f < 1000; ++f) {
    calv::Entry e;
    e.id = ++id;
    e.kind = calv::EntryKind::Folder;
    e.name = "Dossier " + std::to_string(f);
    if (f >= 10) e.parent = static_cast<std::uint64_t>(f / 10);
    d.entries.push_back(e);
  }
  for (int i = 0; i < 10000; ++i) {
    calv::Entry e;
    e.id = ++id;
    e.kind = i % 3 == 0 ? calv::EntryKind::Ssh : calv::EntryKind::Rdp;
    e.name = "Poste " + std::to_string(i);
    e.host = "hote" + std::to_string(i) + ".local";
    e.parent = static_cast<std::uint64_t>(1 + i % 1000);
    d.entries.push_back(e);
  }
  d.next_id = id;
  return d;
}

void BM_EmptyFrame(benchmark::State& state) {
  calv::HeadlessShell shell({}, [](calv::ShellCreateContext&) { return std::make_unique<NullClient>(); });
  for (auto _ : state) shell.step();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

template <class Setup>
void frames(benchmark::State& state, Setup setup) {
  calv::App* app = nullptr;
  calv::HeadlessShell shell({}, [&](calv::ShellCreateContext& cc) {
    auto a = std::make_unique<calv::App>(cc, calv::AppStart{}, bench_env());
    app = a.get();
    return a;
  });
  setup(*app);
  shell.step();
  shell.step();
  for (auto _ : state) shell.step();
  state.counters["entries"] = static_cast<double>(app->doc.data->entries.size());
}

void open_all(calv::App& a) {
  a.doc.data = big_tree();
  for (const auto& e : a.doc.data->entries)
    if (e.kind == calv::EntryKind::Folder) a.nav.expanded.insert(e.id);
}

void BM_WindowTree(benchmark::State& state) { frames(state, open_all); }
BENCHMARK(BM_WindowTree)->Unit(benchmark::kMicrosecond);

void BM_WindowTreeWithSearch(benchmark::State& state) {
  frames(state, [](calv::App& a) {
    open_all(a);
    a.nav.tree_query = "poste 99";
  });
}
BENCHMARK(BM_WindowTreeWithSearch)->Unit(benchmark::kMicrosecond);

void BM_LogView(benchmark::State& state) {
  frames(state, [](calv::App& a) {
    a.doc.data = calv::Data{};
    for (int i = 0; i < 100000; ++i)
      a.doc.data->log.push_back(calv::LogLine{1'700'000'000 + i, "Ligne du journal " + std::to_string(i), i % 7 == 0});
    a.nav.main_view = calv::MainView::log();
  });
}
BENCHMARK(BM_LogView)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
