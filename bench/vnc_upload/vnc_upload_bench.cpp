// Our upload of a VNC frame (only the rectangle that changed, vnc_upload) against uploading
// the whole frame into a texture, on the same frames of a real server: Xtigervnc serves a
// 1920 x 1080 desktop on which a window keeps moving, the view is polled at 60 Hz, and both
// uploads run into OpenGL textures of a hidden window on a private Xvfb, each finished with
// glFinish. Target: on small updates our upload costs at most a quarter of the whole one, and
// no frame of ours costs more than the whole upload of that frame.
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "session/vnc/vnc_peer.hpp"
#include "session/vnc_view/vnc_view.hpp"
#include "shell/gl_textures.hpp"
#include "support/xvfb.hpp"

using namespace calv;
using Steady = std::chrono::steady_clock;

namespace {

struct FrameCost {
  std::uint64_t dirty_pixels = 0;
  double ours_us = 0;
  double whole_us = 0;
};

double us(Steady::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_PolledUploads(benchmark::State& state) {
  calv::testing::TestXvfb gl_display("1920x1080x24");
  calv::test::TempDir dir;
  if (!gl_display.started() || !calv::test::have_program("Xtigervnc") || !calv::test::have_program("xdotool")) {
    state.SkipWithError("Xvfb, Xtigervnc or xdotool missing");
    return;
  }
  ::setenv("DISPLAY", gl_display.display().c_str(), 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("vnc_upload", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!gl) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  {
    calv::test::TigerVnc server(dir, "None", "Banc", "1920x1080");
    if (!server.ready()) {
      state.SkipWithError("Xtigervnc did not start");
      return;
    }
    const std::vector<std::pair<std::string, std::optional<std::string>>> env{{"DISPLAY", server.display()}};
    calv::test::ServerProcess xev({"xev", "-geometry", "320x240+0+400"}, dir.path() + "/xev.log", env);
    calv::test::ServerProcess mover(
        {"sh", "-c",
         "W=$(xdotool search --sync --name 'Event Tester' | head -n 1); i=0; "
         "while :; do i=$(( (i + 11) % 1500 )); xdotool windowmove \"$W\" \"$i\" 400; done"},
        dir.path() + "/mover.log", env);

    std::unique_ptr<TextureStore> store = make_gl_texture_store();
    auto session = VncSession::start("127.0.0.1", server.port(), SecretString(), 1, nullptr);
    const auto give_up = Steady::now() + std::chrono::seconds(60);
    while (Steady::now() < give_up && (session->status().kind != VncStatus::Kind::Active || session->texture == 0)) {
      session->poll();
      vnc_upload(*session, *store);
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    if (session->texture == 0) {
      state.SkipWithError("the session never showed a frame");
      return;
    }

    std::vector<FrameCost> frames;
    for (auto _ : state) {
      frames.clear();
      auto next = Steady::now();
      const auto end = next + std::chrono::seconds(5);
      while (Steady::now() < end) {
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
        session->poll();
        std::uint64_t area = 0;
        {
          std::lock_guard lock(session->shared->mu);
          if (!session->shared->dirty) continue;
          const VncRect d = *session->shared->dirty;
          area = std::uint64_t{d.x1 - d.x0} * (d.y1 - d.y0);
        }
        const auto t0 = Steady::now();
        vnc_upload(*session, *store);
        glFinish();
        const auto t1 = Steady::now();
        RgbaImage whole;
        {
          std::lock_guard lock(session->shared->mu);
          whole.width = static_cast<int>(session->shared->width);
          whole.height = static_cast<int>(session->shared->height);
          whole.pixels = session->shared->pixels;
        }
        (void)store->load("whole", whole);
        glFinish();
        const auto t2 = Steady::now();
        frames.push_back({area, us(t1 - t0), us(t2 - t1)});
      }
    }

    // Small updates: at most a quarter of the screen changed.
    double ours = 0, whole = 0, worst = 0;
    int small = 0;
    for (const FrameCost& f : frames) {
      worst = std::max(worst, f.ours_us / f.whole_us);
      if (f.dirty_pixels * 4 > 1920ull * 1080ull) continue;
      ours += f.ours_us;
      whole += f.whole_us;
      ++small;
    }
    if (small == 0) {
      state.SkipWithError("no small update was seen");
      return;
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["small_frames"] = small;
    state.counters["ours_us"] = ours / small;
    state.counters["whole_us"] = whole / small;
    state.counters["whole/ours"] = whole / ours;
    state.counters["worst_ours/whole"] = worst;
    std::printf("small updates: ours %.1f us, whole texture %.1f us per frame, ratio %.1fx (target >= 4x): %s\n",
                ours / small, whole / small, whole / ours, whole / ours >= 4 ? "met" : "MISSED");
    std::printf("worst frame: ours at %.2f of the whole upload of the same frame (target <= 1): %s\n", worst,
                worst <= 1 ? "met" : "MISSED");
    session->close();
  }
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace

BENCHMARK(BM_PolledUploads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
