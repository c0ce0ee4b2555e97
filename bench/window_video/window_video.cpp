// Filming a 1920×1080 window at 10 frames a second into an MP4 through ffmpeg, next to
// ffmpeg's own x11grab filming the same display at the same rate with the same encoder
// settings, one after the other in the same run (two rounds). A process of its own redraws
// part of the window some 60 times a second, as the application does while in use; its
// work is counted on neither side. Each figure is CPU seconds per second of video; the
// target is no more than x11grab, a ratio capture_over_x11grab of at most 1.
//
//   capture_cpu_s_per_s          our capture thread and its ffmpeg child together: the
//                                window's picture through shared memory, converted to
//                                RGBA and piped raw to ffmpeg.
//   capture_encoder_cpu_s_per_s  the part of it spent by the ffmpeg child alone (reading
//                                the raw pictures from its standard input, converting and
//                                encoding them).
//   x11grab_cpu_s_per_s          reference: ffmpeg -f x11grab of the same display.
//   capture_xvfb_cpu_s_per_s     the X server (Xvfb) while our capture runs: its share of the
//                                pictures, plus the redrawing that both sides see alike.
//   x11grab_xvfb_cpu_s_per_s     the X server while x11grab runs.
//   with_server_over_x11grab     the ratio with the server counted on both sides.
//   capture_frames, x11grab_frames  frames in the last round's videos.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int kWidth = 1920, kHeight = 1080;

// Redraws the window 60 times a second until killed: a box that crosses it, and forty lines
// of "text" whose lengths and colours change from one picture to the next.
[[noreturn]] void animate(const std::string& display, xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  timespec next{};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  for (std::uint32_t frame = 0;; ++frame) {
    auto fill = [&](std::uint32_t colour, int x, int y, int w, int h) {
      xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
      const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
      xcb_poly_fill_rectangle(c, window, gc, 1, &r);
    };
    const int box_x = static_cast<int>(frame * 12 % (kWidth - 320));
    fill(0x336699, 0, 600, kWidth, 240);
    fill(0xE0A030 + (frame % 64), box_x, 620, 320, 200);
    for (int line = 0; line < 40; ++line) {
      const int len = 200 + static_cast<int>((frame * 7 + static_cast<std::uint32_t>(line) * 53) % 900);
      fill(0x202020, 40, 20 + line * 14, 1200, 10);
      fill(0xC0C0C0 ^ ((frame + static_cast<std::uint32_t>(line)) % 16 * 0x010101), 40, 20 + line * 14, len, 10);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    next.tv_nsec += 16'666'667;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}

struct Display {
  std::unique_ptr<calv::testing::TestXvfb> xvfb;
  xcb_connection_t* peer = nullptr;
  xcb_window_t window = 0;
  pid_t animator = -1;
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
    xcb_create_window(peer, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(peer, window);
    xcb_flush(peer);
    std::free(xcb_get_input_focus_reply(peer, xcb_get_input_focus(peer), nullptr));
    animator = ::fork();
    if (animator == 0) animate(xvfb->display(), window);
    char tmpl[] = "/tmp/calv-bench-video-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Display() {
    if (animator > 0) {
      ::kill(animator, SIGKILL);
      ::waitpid(animator, nullptr, 0);
    }
    if (peer) xcb_disconnect(peer);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Display& display() {
  static Display d;
  return d;
}

// The number of frames in a video file, as ffprobe counts its packets; 0 when unreadable.
int frames_in(const std::filesystem::path& file) {
  const std::string cmd = "ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
                          "-of csv=p=0 '" + file.string() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0;
  char buf[64] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  return n > 0 ? std::atoi(buf) : 0;
}

double cpu_seconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds spent so far by another process (user and system), from /proc; 0 when unreadable.
double process_cpu_seconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[1024] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  // The command name, in parentheses, may hold blanks: fields are counted after its end.
  const char* p = std::strrchr(buf, ')');
  if (n == 0 || !p) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields 3 to 13 are skipped; 14 and 15 are the user and system times in clock ticks.
  if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct OurCost {
  double total = 1e9;    // CPU seconds per second of video, ours and the encoder's
  double encoder = 1e9;  // of which the ffmpeg child's
  double server = 0;     // the X server's meanwhile
};

// What our capture thread and its ffmpeg child cost; `frames` receives the number of
// frames filmed.
OurCost ours(Display& d, int& frames) {
  const double self0 = cpu_seconds(RUSAGE_SELF), kids0 = cpu_seconds(RUSAGE_CHILDREN);
  const double server0 = process_cpu_seconds(d.xvfb->pid());
  CaptureRequest rq;
  rq.mode = CaptureMode::mp4(10);
  rq.folder = d.dir;
  rq.name = "bench";
  rq.grabber = app_window_frame_grabber(std::make_shared<VideoCrop>(), d.window);
  CaptureHandle h = start_capture(std::move(rq));
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  const auto files = h.stop();
  while (!h.finished()) std::this_thread::sleep_for(10ms);
  const double encoder = (cpu_seconds(RUSAGE_CHILDREN) - kids0) / kSeconds;
  const double server = (process_cpu_seconds(d.xvfb->pid()) - server0) / kSeconds;
  const OurCost cost{(cpu_seconds(RUSAGE_SELF) - self0) / kSeconds + encoder, encoder, server};
  frames = 0;
  for (const auto& f : files) {
    frames += frames_in(f);
    std::filesystem::remove(f);
  }
  return cost;
}

// The same for ffmpeg's own x11grab; a negative value when it failed. `server` receives the
// X server's CPU time per second meanwhile.
double reference(Display& d, int& frames, double& server) {
  const double kids0 = cpu_seconds(RUSAGE_CHILDREN);
  const double server0 = process_cpu_seconds(d.xvfb->pid());
  const std::string out = (d.dir / "x11grab.mp4").string();
  const std::string cmd = "ffmpeg -loglevel error -y -f x11grab -video_size 1920x1080 -framerate 10 -i " +
                          std::string(std::getenv("DISPLAY")) + " -t " + std::to_string(kSeconds) +
                          " -c:v libx264 -preset veryfast -crf 26 -pix_fmt yuv420p -movflags "
                          "frag_keyframe+empty_moov -f mp4 " + out + " </dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  const double cpu = (cpu_seconds(RUSAGE_CHILDREN) - kids0) / kSeconds;
  server = (process_cpu_seconds(d.xvfb->pid()) - server0) / kSeconds;
  frames = frames_in(out);
  std::filesystem::remove(out);
  return cpu;
}

void window_video(benchmark::State& state) {
  Display& d = display();
  if (!d.error.empty()) return state.SkipWithError(d.error.c_str());
  // Two rounds, one after the other; the lower figure of each side is kept, so that a
  // burst of other work on a shared machine weighs on neither.
  OurCost capture;
  double x11grab = 1e9, x11grab_server = 0;
  int capture_frames = 0, x11grab_frames = 0;
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round) {
      const OurCost c = ours(d, capture_frames);
      if (c.total < capture.total) capture = c;
      double server = 0;
      const double r = reference(d, x11grab_frames, server);
      if (r < 0) return state.SkipWithError("ffmpeg x11grab failed");
      if (r < x11grab) {
        x11grab = r;
        x11grab_server = server;
      }
    }
  }
  // Frames of the last round's videos: both sides film about the same number.
  state.counters["capture_frames"] = capture_frames;
  state.counters["x11grab_frames"] = x11grab_frames;
  state.counters["capture_cpu_s_per_s"] = capture.total;
  state.counters["capture_encoder_cpu_s_per_s"] = capture.encoder;
  state.counters["x11grab_cpu_s_per_s"] = x11grab;
  state.counters["capture_over_x11grab"] = x11grab > 0 ? capture.total / x11grab : 0;
  state.counters["capture_xvfb_cpu_s_per_s"] = capture.server;
  state.counters["x11grab_xvfb_cpu_s_per_s"] = x11grab_server;
  const double reference_all = x11grab + x11grab_server;
  state.counters["with_server_over_x11grab"] = reference_all > 0 ? (capture.total + capture.server) / reference_all : 0;
}

}  // namespace

BENCHMARK(window_video)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
