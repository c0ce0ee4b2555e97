// Window searches among 200 top-level windows on a private Xvfb, next to one round trip to
// the same server measured in the same run (the searches pipeline their requests, so they
// should cost a few round trips, not one per window). Also: what a helper costs when there
// is no X server, next to the failed connection attempt it replaces.
//
//   round_trip        reference: one GetInputFocus request and its reply.
//   find_by_title     x11_find_window for a title no window has (every window looked at).
//   windows_of_pid    x11_windows_of_pid for a process that owns none of them (_NET_WM_PID,
//                     WM_CLASS and the X-Resource query for each window).
//   no_server_*       helpers on a connection that could not be opened; open_dead_display
//                     is the failed attempt itself (a display number with no server).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "session/x11/x11_display.hpp"
#include "support/xvfb.hpp"

using namespace calv;

namespace {

constexpr int kWindows = 200;

// The private server with 200 mapped top-level windows of another client.
struct Screen {
  std::unique_ptr<calv::testing::TestXvfb> xvfb;
  xcb_connection_t* peer = nullptr;
  std::shared_ptr<X11Display> x;
  std::string error;

  Screen() {
    xvfb = std::make_unique<calv::testing::TestXvfb>();
    if (!xvfb->started()) {
      error = "Xvfb is not installed or did not start";
      return;
    }
    peer = xcb_connect(xvfb->display().c_str(), nullptr);
    if (xcb_connection_has_error(peer)) {
      error = "no connection to Xvfb";
      return;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(peer)).data->root;
    auto intern = [&](const char* name) {
      auto* r = xcb_intern_atom_reply(peer, xcb_intern_atom(peer, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                      nullptr);
      xcb_atom_t a = r ? r->atom : 0;
      std::free(r);
      return a;
    };
    xcb_atom_t net_wm_name = intern("_NET_WM_NAME"), utf8 = intern("UTF8_STRING"), pid_atom = intern("_NET_WM_PID");
    for (int i = 0; i < kWindows; ++i) {
      xcb_window_t w = xcb_generate_id(peer);
      xcb_create_window(peer, XCB_COPY_FROM_PARENT, w, root, static_cast<std::int16_t>(i % 40 * 10),
                        static_cast<std::int16_t>(i / 40 * 10), 200, 150, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        XCB_COPY_FROM_PARENT, 0, nullptr);
      std::string title = "Fenêtre de session " + std::to_string(i);
      xcb_change_property(peer, XCB_PROP_MODE_REPLACE, w, net_wm_name, utf8, 8, static_cast<std::uint32_t>(title.size()),
                          title.data());
      const std::uint32_t pid = 4'000'000u + static_cast<std::uint32_t>(i);
      xcb_change_property(peer, XCB_PROP_MODE_REPLACE, w, pid_atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
      const char cls[] = "fenetre\0Fenetre";
      xcb_change_property(peer, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
      xcb_map_window(peer, w);
    }
    std::free(xcb_get_input_focus_reply(peer, xcb_get_input_focus(peer), nullptr));
    x = X11Display::open(xvfb->display());
    if (!x->present()) error = "the helpers' connection did not open";
  }
  ~Screen() {
    x.reset();
    if (peer) xcb_disconnect(peer);
  }
};

Screen& screen() {
  static Screen s;
  return s;
}

double round_trip_us(X11Display& x) {
  constexpr int n = 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(x.focused_window());
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_RoundTrip(benchmark::State& state) {
  Screen& s = screen();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(s.x->focused_window());
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond);

// Reports the search's cost in round trips measured alongside it.
template <typename F>
void search(benchmark::State& state, F&& f) {
  Screen& s = screen();
  if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
  double search_us = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f(*s.x));
    search_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  double rt = round_trip_us(*s.x);
  state.counters["windows"] = kWindows;
  state.counters["round_trip_us"] = rt;
  state.counters["in_round_trips"] = n ? search_us / n / rt : 0;
}

void BM_FindByTitle(benchmark::State& state) {
  search(state, [](X11Display& x) { return x.find_window("aucune fenêtre", ""); });
}
BENCHMARK(BM_FindByTitle)->Unit(benchmark::kMicrosecond);

void BM_WindowsOfPid(benchmark::State& state) {
  const std::uint32_t pids[] = {123};
  search(state, [&](X11Display& x) { return x.windows_of_pid(pids, "fenetre"); });
}
BENCHMARK(BM_WindowsOfPid)->Unit(benchmark::kMicrosecond);

// A display number with no server and no socket.
std::string dead_display() {
  for (int n = 700; n < 900; ++n)
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
  return ":999";
}

void BM_OpenDeadDisplay(benchmark::State& state) {
  std::string d = dead_display();
  for (auto _ : state) benchmark::DoNotOptimize(X11Display::open(d)->present());
}
BENCHMARK(BM_OpenDeadDisplay)->Unit(benchmark::kMicrosecond);

void BM_NoServerHelpers(benchmark::State& state) {
  auto x = X11Display::open(dead_display());
  const std::uint32_t pids[] = {1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(x->find_window("a", "b"));
    benchmark::DoNotOptimize(x->windows_of_pid(pids, "c"));
    benchmark::DoNotOptimize(x->capture_window(1));
    benchmark::DoNotOptimize(x->screen_saver_query());
    x->place_window(1, 0, 0, 10, 10, true);
  }
  state.SetLabel("5 helpers per iteration");
}
BENCHMARK(BM_NoServerHelpers);

}  // namespace

BENCHMARK_MAIN();
