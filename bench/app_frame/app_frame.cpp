// The cost of one frame of the App, and how long the program takes to show its first
// frame (targets: under 6 ms with 10,000 entries; under 400 ms to the first frame).
//
//   empty_frame        reference: one headless frame of a client that draws nothing.
//   app_frame_demo     one App::update on the demonstration data.
//   app_frame_10k      one App::update with the demonstration data scaled to 10,000
//                      entries (every folder open, a selection, the tree scrolled to the top).
//   font_atlas         rasterising every font of the interface into its atlas (fonts found
//                      through fontconfig once, outside the timing): the start-up does it on
//                      a thread while the window and its GL context open.
//   version_process    reference: starting `calvanesse --version` and waiting for its end.
//   screenshot_process `calvanesse --screenshot` with ZV_SHOT_FRAMES=2: start, first frame,
//                      one more frame for the picture, PNG written, shut-down. An upper bound
//                      of the time to the first frame. Needs a display: $DISPLAY, else its
//                      own Xvfb when installed, else skipped.
//   screenshot_hold0   the same with ZV_SHOT_HOLD=0: three frames and no PNG, the closest
//                      outside measure of the time to the first frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "model/demo.hpp"
#include "model/tree_ops.hpp"
#include "shell/headless_shell.hpp"
#include "support/headless_app.hpp"
#include "theme/fonts.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;

namespace {

using calv::bench::bench_env;
using calv::bench::NullClient;

calv::Data scaled_demo(std::size_t target) {
  calv::Data base = calv::create_demo_data();
  calv::Data d = base;
  std::uint64_t copy = 0;
  while (d.entries.size() < target) {
    ++copy;
    // Each copy of the demonstration tree goes under a new root folder.
    calv::Entry root;
    root.kind = calv::EntryKind::Folder;
    root.name = "Copie " + std::to_string(copy);
    root.id = calv::alloc_entry_id(d);
    d.entries.push_back(root);
    std::map<std::uint64_t, std::uint64_t> ids;
    for (const auto& e : base.entries) ids[e.id] = calv::alloc_entry_id(d);
    for (const auto& e : base.entries) {
      if (d.entries.size() >= target) break;
      calv::Entry c = e;
      c.id = ids[e.id];
      c.parent = e.parent ? std::optional<std::uint64_t>(ids[*e.parent]) : std::optional<std::uint64_t>(root.id);
      d.entries.push_back(c);
    }
  }
  return d;
}

void BM_EmptyFrame(benchmark::State& state) {
  calv::HeadlessShell shell({}, [](calv::ShellCreateContext&) { return std::make_unique<NullClient>(); });
  for (auto _ : state) shell.step();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void app_frames(benchmark::State& state, std::size_t entries) {
  calv::App* app = nullptr;
  calv::HeadlessShell shell({}, [&](calv::ShellCreateContext& cc) {
    auto a = std::make_unique<calv::App>(cc, calv::AppStart{}, bench_env());
    app = a.get();
    return a;
  });
  if (entries) {
    app->doc.data = scaled_demo(entries);
    for (const auto& e : app->doc.data->entries)
      if (e.kind == calv::EntryKind::Folder) app->nav.expanded.insert(e.id);
    app->nav.selected = app->doc.data->entries[5].id;
  }
  shell.step();
  for (auto _ : state) shell.step();
  state.counters["entries"] = static_cast<double>(app->doc.data->entries.size());
}

void BM_AppFrameDemo(benchmark::State& state) { app_frames(state, 0); }
BENCHMARK(BM_AppFrameDemo)->Unit(benchmark::kMicrosecond);

void BM_AppFrame10k(benchmark::State& state) { app_frames(state, 10000); }
BENCHMARK(BM_AppFrame10k)->Unit(benchmark::kMicrosecond);

// ---- whole process ----

// The display to measure on: the one given, else a private Xvfb started on first use.
const std::string& display() {
  static const std::string d = [] {
    if (const char* given = std::getenv("DISPLAY")) return std::string(given);
    static calv::testing::TestXvfb x;
    return x.display();
  }();
  return d;
}

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

const char* kProgram = CALV_BENCH_PROGRAM;

void BM_FontAtlas(benchmark::State& state) {
  static const calv::FontSet set = calv::collect_fonts();
  for (auto _ : state) {
    calv::PrebuiltFonts fonts = calv::prebuild_fonts(set, 1.0f);
    benchmark::DoNotOptimize(fonts.atlas->TexHeight);
  }
}
BENCHMARK(BM_FontAtlas)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_VersionProcess(benchmark::State& state) {
  std::string cmd = std::string(kProgram) + " --version >/dev/null";
  for (auto _ : state) run(cmd);
}
BENCHMARK(BM_VersionProcess)->Unit(benchmark::kMillisecond)->Iterations(10);

void shot_process(benchmark::State& state, const char* extra_env) {
  if (display().empty()) {
    state.SkipWithError("no display and no Xvfb");
    return;
  }
  fs::path dir = fs::temp_directory_path() / ("calv_bench_shot_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string cmd = "DISPLAY=" + display() + " XDG_CONFIG_HOME=" + dir.string() + " XDG_DATA_HOME=" +
                    dir.string() + " " + extra_env + " " + kProgram + " --screenshot " + (dir / "s.png").string() +
                    " >/dev/null 2>&1";
  for (auto _ : state) run(cmd);
  fs::remove_all(dir);
}
void BM_ScreenshotProcess(benchmark::State& state) { shot_process(state, "ZV_SHOT_FRAMES=2"); }
BENCHMARK(BM_ScreenshotProcess)->Unit(benchmark::kMillisecond)->Iterations(10);
// No picture: the first frame starts the hold, the second ends it, the third closes.
void BM_ScreenshotHoldZero(benchmark::State& state) { shot_process(state, "ZV_SHOT_HOLD=0"); }
BENCHMARK(BM_ScreenshotHoldZero)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
