// 100 MB of text through `cat` on a pseudo-terminal session into the screen, with the
// frame loop polling as the window would (immediately again when a frame went over its
// budget, otherwise when the reader wakes it), next to the same `cat` into /dev/null.
// Target: under 3 s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "session/term/term_session.hpp"
#include "session/term/term_size.hpp"

extern char** environ;

namespace {

using namespace calv;

constexpr std::size_t kSize = 100 * 1000 * 1000;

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

void BM_CatIntoScreen(benchmark::State& state) {
  const std::string& path = text_file();
  for (auto _ : state) {
    auto waker = std::make_shared<Waker>();
    std::mutex mu;
    std::condition_variable cv;
    bool woken = false;
    waker->install([&] {
      std::lock_guard lock(mu);
      woken = true;
      cv.notify_one();
    }, std::thread::id());
    set_initial_term_size(120, 40);
    auto r = start_pty_terminal("exec cat " + path, {}, std::nullopt, 1, waker);
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    auto& s = **r;
    std::size_t frames = 0;
    while (!s.status().ended()) {
      waker->acknowledge();
      waker->begin_frame(waker->clock().now_mono());
      s.poll();
      ++frames;
      if (s.status().ended()) break;
      if (auto d = waker->deadline()) {
        std::unique_lock lock(mu);
        cv.wait_until(lock, *d, [&] { return woken; });
      } else {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::milliseconds(16), [&] { return woken; });
      }
      woken = false;
    }
    state.counters["frames"] = static_cast<double>(frames);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_CatIntoScreen)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReferenceCatToDevNull(benchmark::State& state) {
  const std::string& path = text_file();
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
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
