// 100 MB of text through `cat` on a pseudo-terminal session into the screen.
//
// - At60Hz: the frame loop polls at a steady 60 frames a second, as a window paced by the
//   display does, sleeping until the next frame time. Target: 100 MB in under 2 s (aim 1 s),
//   with the interface thread's time per frame within its budget.
// - Unthrottled: the loop polls again at once after a frame that stopped on its budget, and
//   otherwise waits for the reader's wake-up: the most the session can take.
// - FromMemoryAt60Hz: the same bytes pushed into the session's queue by a thread, as fast as
//   the queue takes them, polled at 60 Hz: what the session itself can take per second when
//   the kernel's terminal is not the narrower pipe.
// - References: the same `cat` on a pseudo-terminal whose output is read and thrown away
//   (the most the kernel's terminal lets through on this machine, without our reader
//   thread, queue or emulator), and the same `cat` into /dev/null.
//
// Counters: MB/s (bytes_per_second), kb_per_frame (mean KB fed per frame), frames, and the
// interface thread's drain time per frame: mean, 99th percentile and maximum in ms, with
// late_frames counting frames whose drain ran past its budget by more than 1 ms (a loaded
// machine preempts the loop now and then; the budget is checked every few KiB).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.hpp"
#include "base/spawn.hpp"
#include "session/term/term_session.hpp"
#include "support/wakeup.hpp"

extern char** environ;

namespace {

using namespace calv;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kSize = 100 * 1000 * 1000;
constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 60);

const std::string& text_file() {
  static std::string path = [] {
    std::string p = "/tmp/calv_bench_cat_" + std::to_string(::getpid()) + ".txt";
    std::ofstream f(p, std::ios::binary);
    // Source-code-like lines of varied length with some colour sequences.
    std::string chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i) {
      chunk += "    int value_" + std::to_string(i) + " = compute(alpha, beta, " + std::to_string(i * 7) +
               "); // \x1b[32mcomment\x1b[0m line " + std::string(static_cast<std::size_t>(i % 40), 'x') + "\n";
    }
    for (std::size_t written = 0; written < kSize; written += chunk.size()) f << chunk;
    return p;
  }();
  return path;
}

std::size_t file_size(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return static_cast<std::size_t>(f.tellg());
}

using calv::bench::Wakeup;

struct FrameFigures {
  std::vector<double> drain_ms;
  std::size_t bytes = 0;
  std::size_t late = 0;
};

void report(benchmark::State& state, FrameFigures& f, std::chrono::milliseconds budget) {
  std::sort(f.drain_ms.begin(), f.drain_ms.end());
  const double n = static_cast<double>(f.drain_ms.size());
  double sum = 0;
  for (double d : f.drain_ms) sum += d;
  state.counters["frames"] = n;
  state.counters["kb_per_frame"] = static_cast<double>(f.bytes) / 1000.0 / n;
  state.counters["drain_ms_mean"] = sum / n;
  state.counters["drain_ms_p99"] = f.drain_ms[static_cast<std::size_t>(n * 0.99)];
  state.counters["drain_ms_max"] = f.drain_ms.back();
  state.counters["budget_ms"] = static_cast<double>(budget.count());
  state.counters["late_frames"] = static_cast<double>(f.late);
}

void note(FrameFigures& f, const TermSession& s) {
  const auto& st = s.last_poll();
  f.drain_ms.push_back(std::chrono::duration<double, std::milli>(st.time).count());
  f.bytes += st.bytes;
  if (st.time > s.budget.time + std::chrono::milliseconds(1)) ++f.late;
}

std::unique_ptr<TermSession> start_cat(benchmark::State& state, const std::shared_ptr<Waker>& waker) {
  auto r = start_pty_terminal("exec cat " + text_file(), {120, 40}, {}, std::nullopt, 1, waker);
  if (!r) {
    state.SkipWithError(r.error().c_str());
    return nullptr;
  }
  return std::move(*r);
}

void BM_CatIntoScreenAt60Hz(benchmark::State& state) {
  const std::size_t size = file_size(text_file());
  FrameFigures figures;
  std::chrono::milliseconds budget{0};
  for (auto _ : state) {
    auto waker = std::make_shared<Waker>();
    auto s = start_cat(state, waker);
    if (!s) return;
    budget = s->budget.time;
    auto next = Steady::now();
    while (!s->status().ended()) {
      waker->begin_frame(waker->clock().now_mono());
      s->poll();
      note(figures, *s);
      // A steady 60 Hz: the next frame comes at its time, whatever this one asked for.
      next += kFrame;
      const auto now = Steady::now();
      if (next < now) next = now;  // a frame late: the display skips to the next one
      std::this_thread::sleep_until(next);
    }
  }
  report(state, figures, budget);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CatIntoScreenAt60Hz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A transport with no peer: the bytes come from a thread of the benchmark.
struct NoPeer : TermTransport {
  void send(std::string) override {}
  void resize(unsigned, unsigned) override {}
  void close() override {}
};

void BM_FromMemoryAt60Hz(benchmark::State& state) {
  std::string text;
  {
    std::ifstream f(text_file(), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(f), {});
  }
  FrameFigures figures;
  std::chrono::milliseconds budget{0};
  for (auto _ : state) {
    auto waker = std::make_shared<Waker>();
    auto ch = make_term_event_channel();
    std::thread producer([&text, tx = std::move(ch.tx)]() mutable {
      for (std::size_t off = 0; off < text.size(); off += kTermReadGather) {
        if (!tx.send(TermEvent::data(text.substr(off, kTermReadGather)))) return;
      }
      (void)tx.send(TermEvent::ended(""));
    });
    TermSession s(std::make_unique<NoPeer>(), std::move(ch.rx), 120, 40, waker, system_clock());
    budget = s.budget.time;
    auto next = Steady::now();
    while (!s.status().ended()) {
      waker->begin_frame(waker->clock().now_mono());
      s.poll();
      note(figures, s);
      next += kFrame;
      const auto now = Steady::now();
      if (next < now) next = now;
      std::this_thread::sleep_until(next);
    }
    producer.join();
  }
  report(state, figures, budget);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FromMemoryAt60Hz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CatIntoScreenUnthrottled(benchmark::State& state) {
  const std::size_t size = file_size(text_file());
  FrameFigures figures;
  std::chrono::milliseconds budget{0};
  for (auto _ : state) {
    auto waker = std::make_shared<Waker>();
    Wakeup wakeup;
    wakeup.install(*waker);
    auto s = start_cat(state, waker);
    if (!s) return;
    budget = s->budget.time;
    while (!s->status().ended()) {
      waker->acknowledge();
      waker->begin_frame(waker->clock().now_mono());
      s->poll();
      note(figures, *s);
      if (s->status().ended()) break;
      if (auto d = waker->deadline()) {
        wakeup.wait_until(*d);
      } else {
        wakeup.wait_until(Steady::now() + kFrame);
      }
    }
  }
  report(state, figures, budget);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CatIntoScreenUnthrottled)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReferenceCatThroughPtyDiscarded(benchmark::State& state) {
  const std::string& path = text_file();
  const std::size_t size = file_size(path);
  for (auto _ : state) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128];
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    SpawnOptions o;
    o.argv = {"cat", path};
    o.in = o.out = o.err = Stdio::from_fd(slave.get());
    o.controlling_terminal = true;
    auto child = spawn(o);
    slave.reset();
    if (!child) {
      state.SkipWithError(child.error().c_str());
      return;
    }
    std::vector<char> buf(kTermReadGather);
    std::size_t got = 0;
    for (;;) {
      ssize_t n = ::read(master.get(), buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    (void)child->wait();
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReferenceCatThroughPtyDiscarded)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReferenceCatToDevNull(benchmark::State& state) {
  const std::string& path = text_file();
  const std::size_t size = file_size(path);
  for (auto _ : state) {
    pid_t pid;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    char cat[] = "/bin/cat";
    std::string p = path;
    char* argv[] = {cat, p.data(), nullptr};
    posix_spawn(&pid, cat, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::waitpid(pid, nullptr, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReferenceCatToDevNull)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(text_file().c_str());
  return 0;
}
