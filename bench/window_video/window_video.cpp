// Filming a 1920×1080 window at 10 frames a second into an MP4 through ffmpeg, next to
// ffmpeg's own x11grab filming the same display at the same rate with the same encoder
// settings, one after the other in the same run (two rounds). Each figure is CPU seconds (ours and the
// encoder's together) per second of video; the target is no more than x11grab, a ratio
// capture_over_x11grab of at most 1.
//
//   capture_cpu_s_per_s   our capture thread: the window's picture through shared memory,
//                         converted to RGBA and piped raw to ffmpeg.
//   x11grab_cpu_s_per_s   reference: ffmpeg -f x11grab of the same display.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "session/record/capture.hpp"
#include "session/x11/window_grabber.hpp"
#include "support/xvfb.hpp"

using namespace calv;
using namespace std::chrono_literals;

namespace {

constexpr int kSeconds = 10;

struct Display {
  std::unique_ptr<calv::testing::TestXvfb> xvfb;
  xcb_connection_t* peer = nullptr;
  xcb_window_t window = 0;
  std::filesystem::path dir;
  std::string error;

  Display() {
    if (std::system("command -v ffmpeg >/dev/null") != 0) {
      error = "ffmpeg is not installed";
      return;
    }
    xvfb = std::make_unique<calv::testing::TestXvfb>("1920x1080x24");
    if (!xvfb->started()) {
      error = "Xvfb is not installed or did not start";
      return;
    }
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    peer = xcb_connect(xvfb->display().c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(peer)).data;
    window = xcb_generate_id(peer);
    const std::uint32_t values[] = {0x336699, 1};
    xcb_create_window(peer, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1920, 1080, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(peer, window);
    xcb_flush(peer);
    std::free(xcb_get_input_focus_reply(peer, xcb_get_input_focus(peer), nullptr));
    char tmpl[] = "/tmp/calv-bench-video-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Display() {
    if (peer) xcb_disconnect(peer);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Display& display() {
  static Display d;
  return d;
}

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds per second of video of our capture thread and its ffmpeg child.
double ours(Display& d) {
  const double self0 = cpu_seconds(RUSAGE_SELF), kids0 = cpu_seconds(RUSAGE_CHILDREN);
  CaptureRequest rq;
  rq.mode = CaptureMode::mp4(10);
  rq.folder = d.dir;
  rq.name = "bench";
  rq.grabber = app_window_frame_grabber(std::make_shared<VideoCrop>(), d.window);
  CaptureHandle h = start_capture(std::move(rq));
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  for (const auto& f : h.stop()) std::filesystem::remove(f);
  while (!h.finished()) std::this_thread::sleep_for(10ms);
  return (cpu_seconds(RUSAGE_SELF) - self0 + cpu_seconds(RUSAGE_CHILDREN) - kids0) / kSeconds;
}

// The same for ffmpeg's own x11grab; a negative value when it failed.
double reference(Display& d) {
  const double kids0 = cpu_seconds(RUSAGE_CHILDREN);
  const std::string out = (d.dir / "x11grab.mp4").string();
  const std::string cmd = "ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -framerate 10 -i " +
                          std::string(std::getenv("DISPLAY")) + " -t " + std::to_string(kSeconds) +
                          " -c:v libx264 -preset veryfast -crf 26 -pix_fmt yuv420p -movflags "
                          "frag_keyframe+empty_moov -f mp4 " + out + " </dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::filesystem::remove(out);
  return (cpu_seconds(RUSAGE_CHILDREN) - kids0) / kSeconds;
}

void window_video(benchmark::State& state) {
  Display& d = display();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  // Two rounds, one after the other; the lower figure of each side is kept, so that a
  // burst of other work on a shared machine weighs on neither.
  double capture = 1e9, x11grab = 1e9;
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round) {
      capture = std::min(capture, ours(d));
      const double r = reference(d);
      if (r < 0) return state.SkipWithError("ffmpeg x11grab failed");
      x11grab = std::min(x11grab, r);
    }
  }
  state.counters["capture_cpu_s_per_s"] = capture;
  state.counters["x11grab_cpu_s_per_s"] = x11grab;
  state.counters["capture_over_x11grab"] = x11grab > 0 ? capture / x11grab : 0;
}

}  // namespace

BENCHMARK(window_video)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
