// How long an AI request takes through the real control socket while the window draws at
// 60 Hz, next to the frame period measured in the same run: the window answers requests
// once per frame, so a round trip should stay within about one frame period.
//
//   frame_period   reference: the interval between two frames of the 60 Hz loop.
//   app_state_rtt  from writing an "app_state" line on the socket to reading its reply.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "ai/discovery_file.hpp"
#include "app/app.hpp"
#include "shell/headless_shell.hpp"
#include "support/control_client.hpp"

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

using namespace calv;

namespace {

constexpr int kSamples = 300;
constexpr auto kPeriod = std::chrono::microseconds(16'667);

void report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = ms.back();
}

// A headless window on its own thread, drawing a frame every 16.7 ms with AI control on.
struct Window60Hz {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("calv_bench_ai_" + std::to_string(::getpid()));
  std::atomic<bool> ready{false}, stop{false};
  std::mutex mu;
  std::vector<double> periods_ms;
  std::thread thread;

  Window60Hz() {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Calvanesse");
    thread = std::thread([this] { run(); });
    while (!ready.load()) std::this_thread::sleep_for(1ms);
  }
  ~Window60Hz() {
    stop.store(true);
    thread.join();
    std::filesystem::remove_all(dir);
  }
  void run() {
    AppEnv env;
    env.install_fonts = [](ImGuiContext*, float) {};
    env.config_dir = [d = dir / "Calvanesse"] { return std::optional<std::filesystem::path>(d); };
    App* app = nullptr;
    HeadlessShell shell(HeadlessOptions{}, [&](ShellCreateContext& cc) {
      auto a = std::make_unique<App>(cc, AppStart{}, env);
      app = a.get();
      return a;
    });
    shell.step();
    app->doc.data->settings.ai_confirm_clients = false;
    app->set_ai_control(true);
    ready.store(true);
    auto next = Steady::now();
    auto last = next;
    while (!stop.load()) {
      next += kPeriod;
      std::this_thread::sleep_until(next);
      const auto now = Steady::now();
      {
        std::lock_guard lock(mu);
        periods_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      }
      last = now;
      shell.step();
    }
    shell.quit();
  }
  std::filesystem::path discovery() const { return dir / "Calvanesse" / "ai-control.json"; }
};

Window60Hz& window() {
  static Window60Hz* w = new Window60Hz();  // lives until the process ends
  return *w;
}

void BM_FramePeriod(benchmark::State& state) {
  Window60Hz& w = window();
  for (auto _ : state) {
    std::this_thread::sleep_for(kPeriod * kSamples);
  }
  std::vector<double> ms;
  {
    std::lock_guard lock(w.mu);
    ms = w.periods_ms;
  }
  report(state, ms);
}
BENCHMARK(BM_FramePeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppStateRoundTrip(benchmark::State& state) {
  Window60Hz& w = window();
  auto info = calv::read_discovery_file(w.discovery());
  if (!info) {
    state.SkipWithError("no discovery file");
    return;
  }
  calv::testing::ControlClient client(info->port);
  const std::string line = R"({"token":")" + info->token + R"(","cmd":"app_state"})" "\n";
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < kSamples; ++i) {
      const auto sent = Steady::now();
      if (!client.send(line) || !client.line()) {
        state.SkipWithError("the window did not answer");
        return;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
    }
  }
  report(state, ms);
}
BENCHMARK(BM_AppStateRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
