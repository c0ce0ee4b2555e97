// The frames of the window around the start of a backup (target: no frame over 50 ms). The
// backup of 10,000 or 100,000 entries to a folder with a password of its own: the frames copy
// the data set a slice at a time (nothing was written yet, so no copy is at hand), then a
// thread seals it (key derivation, encryption) and writes the copies while the frames go on at
// about 60 a second.
//
//   IdleFrames     reference: the longest of 120 frames with nothing running.
//   BackupFrames   the frame that asks for the backup ("start_ms"), then the longest frame
//                  ("longest_ms") until the backup has ended, and how long it ran.
// The argument is the number of entries. Each figure is the worst of the iterations. Nothing
// is asserted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/app.hpp"
#include "model/backup_dest.hpp"
#include "shell/headless_shell.hpp"
#include "support/headless_app.hpp"
#include "support/large_data.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFramePeriod = std::chrono::microseconds(16667);
constexpr std::uint64_t kTarget = 1;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Window {
  calv::App* app = nullptr;
  calv::HeadlessShell shell;
  fs::path folder;
  explicit Window(std::size_t entries)
      : shell({}, [this](calv::ShellCreateContext& cc) {
          auto a = std::make_unique<calv::App>(cc, calv::AppStart{}, calv::bench::bench_env());
          app = a.get();
          return a;
        }) {
    folder = fs::temp_directory_path() / ("calv_bench_backup_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    app->doc.data = calv::bench::large_data(entries);
    calv::Target t;
    t.id = kTarget;
    t.name = "NAS";
    t.url = folder.string();
    t.keep = 3;
    t.schedule = calv::schedule::kOnDemand;
    t.password = calv::SecretString("mot de passe des copies");
    app->doc.data->settings.backup_targets.push_back(std::move(t));
    shell.step();
  }
  ~Window() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // One frame, then the rest of its period; the frame's own time.
  Clock::duration paced(Clock::time_point& next, const std::function<void()>& before = {}) {
    const auto start = Clock::now();
    if (before) before();
    shell.step();
    const auto took = Clock::now() - start;
    next += kFramePeriod;
    if (next > Clock::now()) std::this_thread::sleep_until(next);
    else next = Clock::now();
    return took;
  }
};

void BM_IdleFrames(benchmark::State& state) {
  Window w(static_cast<std::size_t>(state.range(0)));
  Clock::duration longest{};
  for (auto _ : state) {
    auto next = Clock::now();
    for (int i = 0; i < 120; ++i) longest = std::max(longest, w.paced(next));
  }
  state.counters["longest_ms"] = ms(longest);
}

void BM_BackupFrames(benchmark::State& state) {
  Window w(static_cast<std::size_t>(state.range(0)));
  Clock::duration start_frame{}, longest{}, ran{};
  for (auto _ : state) {
    auto next = Clock::now();
    const auto begun = Clock::now();
    start_frame = std::max(start_frame, w.paced(next, [&] { w.app->start_backup(kTarget); }));
    while (!w.app->backups.running_backups.empty()) longest = std::max(longest, w.paced(next));
    ran = std::max(ran, Clock::now() - begun);
    // The outcome is taken by the next frame.
    longest = std::max(longest, w.paced(next));
  }
  state.counters["start_ms"] = ms(start_frame);
  state.counters["longest_ms"] = ms(longest);
  state.counters["backup_ms"] = ms(ran);
  const calv::Target& t = w.app->doc.data->settings.backup_targets.front();
  if (!t.last_ok) state.SkipWithError(t.last_msg.c_str());
}
// Each size next to its idle reference.
BENCHMARK(BM_IdleFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(10000);
BENCHMARK(BM_BackupFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(10000);
BENCHMARK(BM_IdleFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(100000);
BENCHMARK(BM_BackupFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
