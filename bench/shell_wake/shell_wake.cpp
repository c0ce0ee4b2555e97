// How fast a worker's request_repaint() gets the interface loop running, against a bare
// condition-variable wake measured in the same run (target: p99 under 5 ms).
//
//   cv_wake      reference: one thread notifies a condition variable another waits on.
//   sdl_loop     our Waker pushing its coalesced SDL user event into a loop sleeping in
//                SDL_WaitEventTimeout (SDL's dummy video driver when there is no display).
//   shell_frame  the whole shell: from request_repaint() on a worker to the start of the
//                client's update, in a real window. Needs a display: uses $DISPLAY, else
//                starts its own Xvfb when installed, else is skipped. Also reports how many
//                frames an idle window draws per minute (the shell itself adds none).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "base/waker.hpp"
#include "shell/gui_shell.hpp"
#include "support/xvfb.hpp"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kSamples = 400;

void report(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))]; };
  state.counters["p50_ms"] = pct(0.50);
  state.counters["p99_ms"] = pct(0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["samples"] = static_cast<double>(ms.size());
}

// A random pause between requests, so wakes do not line up with anything periodic.
void pause(std::mt19937& rng) {
  std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 2000));
}

void BM_CvWake(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool flag = false, done = false;
    Clock::time_point sent;
    std::thread waiter([&] {
      std::unique_lock lock(mu);
      for (;;) {
        cv.wait(lock, [&] { return flag || done; });
        if (flag) {
          ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
          flag = false;
        }
        if (done) return;
      }
    });
    std::mt19937 rng(1);
    for (int i = 0; i < kSamples; ++i) {
      pause(rng);
      {
        std::lock_guard lock(mu);
        sent = Clock::now();
        flag = true;
      }
      cv.notify_one();
    }
    pause(rng);
    {
      std::lock_guard lock(mu);
      done = true;
    }
    cv.notify_one();
    waiter.join();
  }
  report(state, ms);
}
BENCHMARK(BM_CvWake)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SdlLoopWake(benchmark::State& state) {
  bool dummy = !std::getenv("DISPLAY");
  if (dummy) ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    calv::Waker waker;
    Uint32 type = SDL_RegisterEvents(1);
    waker.install([type] {
      SDL_Event e{};
      e.type = type;
      SDL_PushEvent(&e);
    });
    std::atomic<long long> sent_ns{0};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
      std::mt19937 rng(2);
      for (int i = 0; i < kSamples && !stop; ++i) {
        pause(rng);
        sent_ns = Clock::now().time_since_epoch().count();
        waker.request_repaint();
      }
      stop = true;
      waker.request_repaint();
    });
    while (!stop || sent_ns.load() != 0) {
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 1000)) continue;
      if (e.type != type) continue;
      auto now = Clock::now().time_since_epoch().count();
      waker.acknowledge();
      waker.begin_frame(waker.clock().now_mono());
      long long s = sent_ns.exchange(0);
      if (s) ms.push_back((now - s) / 1e6);
      if (stop) break;
    }
    worker.join();
    waker.install({});
  }
  SDL_Quit();
  if (dummy) ::unsetenv("SDL_VIDEODRIVER");
  state.SetLabel(dummy ? "dummy video driver" : "X11");
  report(state, ms);
}
BENCHMARK(BM_SdlLoopWake)->Iterations(1)->Unit(benchmark::kMillisecond);

class WakeClient : public calv::ShellClient {
 public:
  WakeClient(std::shared_ptr<calv::Waker> waker, std::vector<double>& ms, int& idle_frames)
      : waker_(std::move(waker)), ms_(ms), idle_frames_(idle_frames) {
    worker_ = std::thread([this] {
      std::mt19937 rng(3);
      std::this_thread::sleep_for(300ms);  // let the window settle
      for (int i = 0; i < kSamples && !stop_; ++i) {
        pause(rng);
        sent_ns_ = Clock::now().time_since_epoch().count();
        waker_->request_repaint();
      }
      // Idle: no request for two seconds; count the frames that still happen.
      std::this_thread::sleep_for(100ms);
      idle_from_ = true;
      std::this_thread::sleep_for(2000ms);
      idle_to_ = true;
      waker_->request_repaint();
    });
  }
  ~WakeClient() override {
    stop_ = true;
    worker_.join();
  }
  void update(calv::ShellFrame& f) override {
    auto now = Clock::now().time_since_epoch().count();
    long long s = sent_ns_.exchange(0);
    if (s) ms_.push_back((now - s) / 1e6);
    if (idle_to_) {
      if (!closing_) f.send(calv::vc::Close{});
      closing_ = true;
    } else if (idle_from_) {
      ++idle_frames_;
    }
  }

 private:
  std::shared_ptr<calv::Waker> waker_;
  std::vector<double>& ms_;
  int& idle_frames_;
  std::thread worker_;
  std::atomic<long long> sent_ns_{0};
  std::atomic<bool> stop_{false}, idle_from_{false}, idle_to_{false};
  bool closing_ = false;
};

void BM_ShellFrameWake(benchmark::State& state) {
  // A private X server when no display is given.
  std::optional<calv::testing::TestXvfb> xvfb;
  if (!std::getenv("DISPLAY")) {
    xvfb.emplace();
    if (!xvfb->started()) {
      state.SkipWithError("no display and no Xvfb: window measurement skipped");
      return;
    }
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  }
  char tmpl[] = "/tmp/calv_bench_XXXXXX";
  if (::mkdtemp(tmpl)) ::setenv("XDG_DATA_HOME", tmpl, 1);
  std::vector<double> ms;
  int idle_frames = 0;
  for (auto _ : state) {
    calv::ShellOptions opt;
    opt.persist_state = false;
    auto r = calv::run_shell("Calvanesse-bench", opt, [&](calv::ShellCreateContext& cc) {
      return std::make_unique<WakeClient>(cc.waker, ms, idle_frames);
    });
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
  }
  ::rmdir(tmpl);
  report(state, ms);
  state.counters["idle_frames_per_min"] = idle_frames * 30.0;
}
BENCHMARK(BM_ShellFrameWake)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
