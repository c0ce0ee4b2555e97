// Large data sets (10,000 to 150,000 entries, see support/large_data.hpp): what a frame, the
// palette, a save and id allocation cost, each next to a reference measured in the same run.
// Targets: the 100k frame within twice the 10k frame and under 2 ms; the palette at 10k under
// 3 ms per frame while typing, and one keystroke's scoring of 100k entries under 20 ms; the
// longest frame during a save of 100k entries under 20 ms; 100k ids allocated in under 50 ms.
//
//   empty_frame            reference: one headless frame of a client that draws nothing.
//   frame/N/0              one App frame with N entries, every folder closed, nothing selected
//                          (the dashboard shows).
//   frame/N/1              the same with every folder open and an entry selected (its card).
//   palette_score_once/10k reference: the palette's results built from nothing (folding and
//                          scoring every entry once).
//   palette_typing/10k     one App frame with the palette open, its query changed by one
//                          character each frame ("serv pro" / "serv prod").
//   palette_keystroke/100k one keystroke's scoring of 100k entries (queries that do not extend
//                          each other, so every entry is scored).
//   write_fsync/100k       reference: writing the bytes of a 100k data file and fsyncing them.
//   save/100k              first, as a reference, 5,000 frames without a save: their
//                          longest, quiet_longest_frame_ms and quiet_longest_frame_cpu_ms;
//                          then a change, and frames until the background write ended; the
//                          counters: longest_frame_ms, the longest frame meanwhile, and
//                          longest_frame_cpu_ms, the most processor time one frame took on the
//                          interface thread (the same, without the waits a loaded machine adds);
//                          then the same per phase: change_cpu_ms (the frame of the change),
//                          copy_cpu_ms (copying the snapshot), writing_cpu_ms (while the
//                          worker writes), report_cpu_ms (the frame that takes its report).
//   alloc_ids/100k         100k entries appended with alloc_entry_id.
//   plain_ids/100k         reference: the same entries appended with ids counted by hand.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "app/app.hpp"
#include "app/palette/palette_results.hpp"
#include "model/data_json.hpp"
#include "model/tree_ops.hpp"
#include "shell/headless_shell.hpp"
#include "store/store.hpp"
#include "support/headless_app.hpp"
#include "support/large_data.hpp"

namespace fs = std::filesystem;

namespace {

using calv::bench::bench_env;
using calv::bench::large_data;
using calv::bench::NullClient;
using Clock = std::chrono::steady_clock;

const calv::Data& data_of(std::size_t n) {
  static std::map<std::size_t, calv::Data> made;
  auto it = made.find(n);
  if (it == made.end()) it = made.emplace(n, large_data(n)).first;
  return it->second;
}

fs::path bench_dir() {
  static fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "calv-bench-large-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return dir;
}

struct HeadlessApp {
  calv::App* app = nullptr;
  std::unique_ptr<calv::HeadlessShell> shell;
  explicit HeadlessApp(calv::AppEnv env) {
    shell = std::make_unique<calv::HeadlessShell>(calv::HeadlessOptions{}, [&](calv::ShellCreateContext& cc) {
      auto a = std::make_unique<calv::App>(cc, calv::AppStart{}, env);
      app = a.get();
      return a;
    });
  }
};

void BM_EmptyFrame(benchmark::State& state) {
  calv::HeadlessShell shell({}, [](calv::ShellCreateContext&) { return std::make_unique<NullClient>(); });
  for (auto _ : state) shell.step();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool expanded = state.range(1) != 0;
  HeadlessApp h(bench_env());
  calv::App& app = *h.app;
  app.doc.data = data_of(n);
  app.doc.entries.invalidate();
  app.nav.expanded.clear();
  app.nav.selected.reset();
  if (expanded) {
    for (const calv::Entry& e : app.doc.data->entries)
      if (e.kind == calv::EntryKind::Folder) app.nav.expanded.insert(e.id);
    app.nav.selected = app.doc.data->entries[n / 2].id;
  }
  h.shell->step();
  h.shell->step();
  for (auto _ : state) h.shell->step();
  state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_Frame)
    ->ArgsProduct({{10000, 100000, 150000}, {0, 1}})
    ->ArgNames({"entries", "expanded"})
    ->Unit(benchmark::kMicrosecond);

void BM_PaletteScoreOnce10k(benchmark::State& state) {
  const calv::Data& d = data_of(10000);
  for (auto _ : state) {
    auto r = calv::build_palette_results("serv prod", {}, d);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_PaletteScoreOnce10k)->Unit(benchmark::kMicrosecond);

void BM_PaletteTyping10k(benchmark::State& state) {
  HeadlessApp h(bench_env());
  calv::App& app = *h.app;
  app.doc.data = data_of(10000);
  app.doc.entries.invalidate();
  app.open_command_palette();
  app.command_palette.palette_query = "serv pro";
  h.shell->step();
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    app.command_palette.palette_query = longer ? "serv prod" : "serv pro";
    h.shell->step();
  }
}
BENCHMARK(BM_PaletteTyping10k)->Unit(benchmark::kMicrosecond);

void BM_PaletteKeystroke100k(benchmark::State& state) {
  const calv::Data& d = data_of(100000);
  calv::PaletteSearch search;
  (void)search.results("", {}, d, 1);  // the texts folded once, as when the palette opens
  const char* const queries[] = {"serv", "prod", "routeur", "hote-12"};
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = search.results(queries[i++ % 4], {}, d, 1);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_PaletteKeystroke100k)->Unit(benchmark::kMillisecond);

void BM_WriteFsync100k(benchmark::State& state) {
  calv::SecretString bytes = calv::serialize_data(data_of(100000));
  const fs::path file = bench_dir() / "reference.json";
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w <= 0) std::abort();
      done += static_cast<std::size_t>(w);
    }
    ::fsync(fd);
    ::close(fd);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteFsync100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Save100k(benchmark::State& state) {
  const fs::path folder = bench_dir() / "save";
  fs::create_directories(folder);
  {
    calv::StoreOpen o = calv::Store::open(folder / "donnees.json");
    if (!o.store.save(data_of(100000))) std::abort();
  }
  calv::AppEnv env = bench_env();
  env.config_dir = [folder] { return std::optional<fs::path>(folder); };
  HeadlessApp h(env);
  calv::App& app = *h.app;
  if (!app.doc.data) std::abort();
  // The first frames build the fonts, the indexes and the tree's rows: that is the window
  // opening, not the save.
  for (int i = 0; i < 3; ++i) h.shell->step();
  auto thread_cpu_ms = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  // The reference: the longest of as many frames without any save as a save takes, in
  // wall-clock and in processor time (what a loaded machine adds to any frame).
  double quiet_longest = 0, quiet_longest_cpu = 0;
  for (int i = 0; i < 5000; ++i) {
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    h.shell->step();
    quiet_longest_cpu = std::max(quiet_longest_cpu, thread_cpu_ms() - c0);
    quiet_longest = std::max(quiet_longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  double longest = 0, longest_cpu = 0;
  // The most processor time of one frame in each phase of a save: the frame of the change,
  // the frames copying the snapshot, those while the worker writes, and the one that takes
  // its report.
  double phase_cpu[4] = {0, 0, 0, 0};
  int frames = 0;
  for (auto _ : state) {
    app.doc.data->entries[10].notes += "x";
    app.doc.dirty = true;
    bool first = true;
    do {
      const bool was_busy = app.doc.saving->busy(), was_copying = app.doc.saving->copying();
      const auto t0 = Clock::now();
      const double c0 = thread_cpu_ms();
      h.shell->step();
      const double cpu = thread_cpu_ms() - c0;
      longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      longest_cpu = std::max(longest_cpu, cpu);
      const int phase = first ? 0 : was_copying ? 1 : (was_busy && app.doc.saving->busy()) ? 2 : 3;
      phase_cpu[phase] = std::max(phase_cpu[phase], cpu);
      first = false;
      ++frames;
    } while (app.doc.dirty || app.doc.saving->busy() || app.doc.saving->copying());
  }
  state.counters["quiet_longest_frame_ms"] = quiet_longest;
  state.counters["quiet_longest_frame_cpu_ms"] = quiet_longest_cpu;
  state.counters["longest_frame_ms"] = longest;
  state.counters["longest_frame_cpu_ms"] = longest_cpu;
  state.counters["change_cpu_ms"] = phase_cpu[0];
  state.counters["copy_cpu_ms"] = phase_cpu[1];
  state.counters["writing_cpu_ms"] = phase_cpu[2];
  state.counters["report_cpu_ms"] = phase_cpu[3];
  state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Save100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void ids(benchmark::State& state, bool through_alloc) {
  for (auto _ : state) {
    calv::Data d;
    d.entries.reserve(100000);
    std::uint64_t next = 0;
    for (int i = 0; i < 100000; ++i) {
      calv::Entry e;
      e.id = through_alloc ? calv::alloc_entry_id(d) : ++next;
      d.entries.push_back(std::move(e));
    }
    benchmark::DoNotOptimize(d.entries.data());
  }
}
void BM_AllocIds100k(benchmark::State& state) { ids(state, true); }
BENCHMARK(BM_AllocIds100k)->Unit(benchmark::kMillisecond);
void BM_PlainIds100k(benchmark::State& state) { ids(state, false); }
BENCHMARK(BM_PlainIds100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench_dir());
  return 0;
}
