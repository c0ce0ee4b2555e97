// The dispatcher and the probe pool (target: a frame with 10,000 entries and 1,000 actions
// dispatched under 2 ms).
//
//   empty_frame_10k      reference: one App frame on 10,000 entries, nothing dispatched.
//   dispatch_1000_10k    the same frame with 1,000 actions dispatched from its panels'
//                        place (selections, folders opened and closed, favourites, tests
//                        skipped for want of a host, a sort of one folder).
//   connect_refused_1    reference: one refused connection to 127.0.0.1, on this thread.
//   probe_pool_1000      1,000 refused connections through the 24 probe workers, from the
//                        first job queued to the last result received.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "app/app.hpp"
#include "launch/probe.hpp"
#include "model/tree_ops.hpp"
#include "shell/headless_shell.hpp"
#include "support/closed_port.hpp"

namespace {

// 100 folders of 99 SSH entries without a host.
calv::Data flat_tree() {
  calv::Data d;
  for (int f = 0; f < 100; ++f) {
    calv::Entry folder;
    folder.kind = calv::EntryKind::Folder;
    folder.name = "Dossier " + std::to_string(f);
    folder.id = calv::alloc_entry_id(d);
    d.entries.push_back(folder);
    for (int i = 0; i < 99; ++i) {
      calv::Entry e;
      e.kind = calv::EntryKind::Ssh;
      e.name = "Serveur " + std::to_string(f) + "-" + std::to_string(i);
      e.parent = folder.id;
      e.id = calv::alloc_entry_id(d);
      d.entries.push_back(e);
    }
  }
  return d;
}

struct Bench {
  calv::App* app = nullptr;
  calv::HeadlessShell shell{{}, [this](calv::ShellCreateContext& cc) {
                              calv::AppEnv env;
                              env.install_fonts = [](ImGuiContext*, float) {};
                              env.config_dir = [] { return std::optional<std::filesystem::path>(); };
                              env.idle_ms = [] { return std::optional<std::uint32_t>(); };
                              auto a = std::make_unique<calv::App>(cc, calv::AppStart{}, env);
                              app = a.get();
                              return a;
                            }};
  Bench() {
    app->doc.data = flat_tree();
    for (const auto& e : app->doc.data->entries)
      if (e.kind == calv::EntryKind::Folder) app->nav.expanded.insert(e.id);
    shell.step();
  }
};

void BM_EmptyFrame10k(benchmark::State& state) {
  Bench b;
  for (auto _ : state) b.shell.step();
}
BENCHMARK(BM_EmptyFrame10k)->Unit(benchmark::kMicrosecond);

void BM_Dispatch1000Frame10k(benchmark::State& state) {
  Bench b;
  const auto& entries = b.app->doc.data->entries;
  std::vector<calv::Action> actions;
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t id = entries[static_cast<std::size_t>(i * 7) % entries.size()].id;
    switch (i % 5) {
      case 0: actions.push_back(calv::act::SelectEntry{id}); break;
      case 1: actions.push_back(calv::act::ToggleFolderExpanded{id}); break;
      case 2: actions.push_back(calv::act::ToggleFavorite{id}); break;
      case 3: actions.push_back(calv::act::TestConnection{id}); break;
      default: actions.push_back(calv::act::ShowTab{calv::MainView::home()}); break;
    }
  }
  actions.push_back(calv::act::SortAlphabetically{entries[0].id});
  for (auto _ : state) {
    for (const auto& a : actions) b.app->dispatch(a);
    b.app->doc.dirty = false;  // no data file: the demonstration store writes nothing anyway
    b.shell.step();
  }
}
BENCHMARK(BM_Dispatch1000Frame10k)->Unit(benchmark::kMicrosecond);

void BM_ConnectRefused1(benchmark::State& state) {
  const calv::test::ClosedPort refusing;
  for (auto _ : state) benchmark::DoNotOptimize(calv::tcp_probe("127.0.0.1", refusing.port(), 1000));
}
BENCHMARK(BM_ConnectRefused1)->Unit(benchmark::kMicrosecond);

void BM_ProbePool1000(benchmark::State& state) {
  const calv::test::ClosedPort refusing;
  const std::uint16_t port = refusing.port();
  auto results = calv::Channel<calv::ProbeResult>::unbounded();
  auto jobs = calv::start_probe_workers(calv::kProbeWorkers, results.tx, nullptr);
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < 1000; ++i) (void)jobs.send(calv::ProbeJob{"127.0.0.1", i, port, 1000});
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(results.rx.recv());
  }
}
BENCHMARK(BM_ProbePool1000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
