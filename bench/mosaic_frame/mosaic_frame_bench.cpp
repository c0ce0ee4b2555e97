// One App frame with four terminal panes in a 2 x 2 mosaic, each holding a busy 200 x 50
// screen, in the headless shell with the interface's fonts (target: under 4 ms), next to the
// same App's frame with no session (the dashboard) as reference.
//
//   empty_frame      reference: the App on the demonstration data, no session open.
//   mosaic_4x_busy   four panes, every cell its own colours and attributes.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/workspace/layout_ops.hpp"
#include "launch/session.hpp"
#include "shell/headless_shell.hpp"
#include "theme/fonts.hpp"

using namespace calv;

namespace {

constexpr unsigned kCols = 200, kRows = 50;

struct NullTransport : TermTransport {
  void send(std::string) override {}
  void resize(unsigned, unsigned) override {}
  void close() override {}
};

std::string busy_screen(unsigned seed) {
  std::string s = "\x1b[H";
  for (unsigned r = 0; r < kRows; ++r) {
    for (unsigned c = 0; c < kCols; ++c) {
      s += fmt::format("\x1b[0;{}38;5;{};48;5;{}m", c % 5 == 0 ? "1;" : "", (r * 7 + c * 3 + seed) % 256,
                       (c * 13 + r + seed) % 256);
      s.push_back(static_cast<char>('A' + (r * 7 + c + seed) % 26));
    }
    if (r + 1 < kRows) s += "\r\n";
  }
  return s + "\x1b[0m";
}

const FontSet& fonts() {
  static const FontSet set = collect_fonts();
  return set;
}

struct Rig {
  App* app = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  std::vector<Sender<TermEvent>> senders;

  explicit Rig(bool panes) {
    AppEnv env;
    env.install_fonts = [](ImGuiContext* ctx, float scale) { install_font_set(ctx, fonts(), scale); };
    env.config_dir = [] { return std::optional<std::filesystem::path>(); };  // demonstration data
    HeadlessOptions o;
    o.size = Vec2{3300, 2000};  // room for four 200 x 50 panes
    shell = std::make_unique<HeadlessShell>(o, [&](ShellCreateContext& cc) {
      auto a = std::make_unique<App>(cc, AppStart{}, env);
      app = a.get();
      return a;
    });
    shell->step();
    if (!panes) return;
    std::vector<std::uint64_t> ids;
    for (unsigned i = 0; i < 4; ++i) {
      auto ch = Channel<TermEvent>::unbounded();
      senders.push_back(std::move(ch.tx));
      auto s = std::make_unique<Session>();
      s->id = app->sessions.next_session_id++;
      s->name = fmt::format("terminal {}", i + 1);
      s->entry_kind = EntryKind::Command;
      auto t = std::make_unique<TermSession>(std::make_unique<NullTransport>(), std::move(ch.rx), kCols, kRows,
                                             app->waker, system_clock());
      t->screen().feed(busy_screen(i * 11));
      s->kind = std::move(t);
      ids.push_back(s->id);
      app->sessions.sessions.push_back(std::move(s));
    }
    app->nav.main_view = MainView::of_session(ids[0]);
    app->mosaic.layout = preset_layout(LayoutPreset::Grid2x2, ids);
    for (int i = 0; i < 5; ++i) shell->step();
  }
};

void frames(benchmark::State& state, bool panes) {
  Rig rig(panes);
  if (panes) {
    for (const auto& s : rig.app->sessions.sessions)
      if (s->term()->screen().cols < kCols || s->term()->screen().rows < kRows) {
        state.SkipWithError("a pane is smaller than 200 x 50");
        return;
      }
  }
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    rig.shell->step();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

void BM_empty_frame(benchmark::State& s) { frames(s, false); }
void BM_mosaic_4x_busy(benchmark::State& s) { frames(s, true); }

}  // namespace

BENCHMARK(BM_empty_frame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_mosaic_4x_busy)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK_MAIN();
