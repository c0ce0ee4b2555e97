// The real program in a window of a private Xvfb, driven from outside with xdotool, timed by
// its own frame log (ZV_FRAME_LOG: one line per frame, its start on the monotonic clock and
// its duration). Each run starts the program on a data file of the given size; the reference
// is the same run on the demonstration data (0 entries), in the same process.
//
//   window/N   counters:
//     first_frame_ms     from the program's start to the start of its first frame;
//     start_quiet_ms     from its start to the end of the last frame of the start-up burst
//                        (the data read and shown, the first frames drawn);
//     start_longest_ms   the longest frame of that burst;
//     after_start_cpu_pct, idle_cpu_pct
//                        the processor time the program takes over the first and the third
//                        5 seconds it is left alone after the start-up (100 = one core);
//     tree_*             typing "serveur prod" (one key every 60 ms) into the tree's search
//                        (Ctrl+F): the frames drawn from the first key to the answer of a
//                        ping sent after the last, their median, 95th percentile and longest;
//     palette_*          the same in the command palette (Ctrl+K).
// Figures only: nothing here is a pass or a fail.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/store.hpp"
#include "support/large_data.hpp"
#include "support/x_ping.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;
using calv::testing::calvanesse_window;
using calv::testing::ping_window;
using calv::testing::run_capture;
using calv::testing::TestXvfb;
using calv::testing::wait_keyboard;
using calv::testing::wait_until;
using namespace std::chrono_literals;

namespace {

std::int64_t monotonic_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

struct Frame {
  std::int64_t start = 0;  // µs, monotonic
  std::int64_t length = 0;  // µs
};

bool have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// One run of the program on its own display, HOME and configuration folder.
class ProgramRun {
 public:
  ProgramRun(TestXvfb& xvfb, std::size_t entries) : xvfb_(xvfb) {
    char tmpl[] = "/tmp/calv-bench-window-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    const fs::path config = dir_ / "config" / "Calvanesse";
    fs::create_directories(config);
    if (entries) {
      calv::StoreOpen o = calv::Store::open(config / "donnees.json");
      if (!o.store.save(calv::bench::large_data(entries))) std::abort();
    }
    log_ = dir_ / "frames.log";
    started_ = monotonic_us();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("DISPLAY", xvfb.display().c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
      ::setenv("HOME", dir_.c_str(), 1);
      ::setenv("ZV_FRAME_LOG", log_.c_str(), 1);
      ::unsetenv("WAYLAND_DISPLAY");
      ::execl(CALV_BUILD_DIR "/calvanesse", "calvanesse", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ProgramRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      if (!wait_until([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, 60s)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
      }
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::int64_t started() const { return started_; }
  pid_t pid() const { return pid_; }

  std::vector<Frame> frames() const {
    std::vector<Frame> out;
    std::ifstream in(log_);
    Frame f;
    while (in >> f.start >> f.length) out.push_back(f);
    return out;
  }

  // The window mapped and the frames stopped for `quiet` (the program waits for input).
  std::optional<std::string> wait_settled(std::chrono::milliseconds quiet) {
    std::string id;
    if (!wait_until([&] { return !(id = calvanesse_window(xvfb_.display())).empty(); }, 120s)) return std::nullopt;
    std::size_t seen = 0;
    auto still_since = std::chrono::steady_clock::now();
    const auto deadline = still_since + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t n = frames().size();
      if (n != seen || n == 0) {
        seen = n;
        still_since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - still_since >= quiet) {
        return id;
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // User and system time of the program, in seconds.
  double cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name (which may hold spaces): state is field 3, utime 14.
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = at + 2; i <= stat.size(); ++i) {
      if (i == stat.size() || stat[i] == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += stat[i];
      }
    }
    if (fields.size() < 13) return 0;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
  }

  std::string x(const std::string& args) const {
    return run_capture("DISPLAY=" + xvfb_.display() + " xdotool " + args + " 2>/dev/null");
  }

 private:
  TestXvfb& xvfb_;
  fs::path dir_;
  fs::path log_;
  std::int64_t started_ = 0;
  pid_t pid_ = -1;
};

double ms(std::int64_t us) { return static_cast<double>(us) / 1000.0; }

// Median, 95th percentile and longest frame of `frames` from `from` on, into counters.
void frame_counters(benchmark::State& state, const std::string& prefix, const std::vector<Frame>& frames,
                    std::size_t from) {
  std::vector<std::int64_t> lengths;
  for (std::size_t i = from; i < frames.size(); ++i) lengths.push_back(frames[i].length);
  state.counters[prefix + "frames"] = static_cast<double>(lengths.size());
  if (lengths.empty()) return;
  std::sort(lengths.begin(), lengths.end());
  state.counters[prefix + "median_ms"] = ms(lengths[lengths.size() / 2]);
  state.counters[prefix + "p95_ms"] = ms(lengths[std::min(lengths.size() - 1, lengths.size() * 95 / 100)]);
  state.counters[prefix + "longest_ms"] = ms(lengths.back());
}

// Types `text` into the field `shortcut` opens, then pings the window (the answer comes once
// every key was read); the frames drawn meanwhile go into the counters.
void typing(benchmark::State& state, ProgramRun& run, const std::string& display, const std::string& id,
            const std::string& shortcut, const std::string& prefix) {
  run.x("key --window " + id + " " + shortcut);
  // The field takes the keyboard over the next frames: a few rounds of the loop.
  for (int i = 0; i < 4; ++i)
    if (!ping_window(display, id)) return state.SkipWithError("the window stopped answering");
  const std::size_t from = run.frames().size();
  run.x("type --delay 60 --window " + id + " 'serveur prod'");
  if (!ping_window(display, id)) return state.SkipWithError("the window stopped answering");
  frame_counters(state, prefix, run.frames(), from);
  run.x("key --window " + id + " Escape");
  (void)ping_window(display, id);
}

void BM_Window(benchmark::State& state) {
  if (!have("xdotool") || !have("Xvfb")) return state.SkipWithError("xdotool or Xvfb missing");
  if (!fs::exists(CALV_BUILD_DIR "/calvanesse")) return state.SkipWithError("calvanesse is not built");
  const auto entries = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    TestXvfb xvfb("1920x1080x24");
    if (!xvfb.started()) return state.SkipWithError("Xvfb did not start");
    ProgramRun run(xvfb, entries);
    std::optional<std::string> id = run.wait_settled(1500ms);
    if (!id) return state.SkipWithError("the window never settled");
    const std::vector<Frame> start = run.frames();
    state.counters["first_frame_ms"] = ms(start.front().start - run.started());
    state.counters["start_quiet_ms"] = ms(start.back().start + start.back().length - run.started());
    std::int64_t longest = 0;
    for (const Frame& f : start) longest = std::max(longest, f.length);
    state.counters["start_longest_ms"] = ms(longest);

    // Three windows of 5 seconds: the first may still hold work the start-up left to the
    // workers (the write of an interface state that changed at opening), the last is idle.
    for (int window = 0; window < 3; ++window) {
      const double cpu0 = run.cpu_seconds();
      const auto t0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(5s);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      const double pct = 100.0 * (run.cpu_seconds() - cpu0) / wall;
      if (window == 0) state.counters["after_start_cpu_pct"] = pct;
      if (window == 2) state.counters["idle_cpu_pct"] = pct;
    }

    if (!wait_keyboard(xvfb.display(), *id)) return state.SkipWithError("the window never took the keyboard");
    run.x("mousemove --window " + *id + " 700 440");
    typing(state, run, xvfb.display(), *id, "ctrl+f", "tree_");
    typing(state, run, xvfb.display(), *id, "ctrl+k", "palette_");
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_Window)->Arg(0)->Arg(100000)->ArgName("entries")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
