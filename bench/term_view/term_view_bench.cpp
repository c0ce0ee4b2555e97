// One frame of the terminal view showing a full 200 x 50 screen, in the headless shell with
// the interface's fonts, frames paced at display rate (60 a second) as a person sees them.
// Target: under 1 ms per frame for the view (the frame's time minus the empty frame's).
//
//   empty_frame        reference: the same window and session, the view not drawn.
//   view_dense_sgr     every cell its own colours and attributes (10,000 runs).
//   view_colour_words  words of six letters, each in its own colour (about 1,700 runs).
//   view_plain_text    plain text, one run per row.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "session/term/term_session.hpp"
#include "session/term_view/term_view.hpp"
#include "session/term_view/term_client.hpp"
#include "shell/headless_shell.hpp"
#include "theme/fonts.hpp"
#include "theme/theme.hpp"

using namespace calv;

namespace {

constexpr unsigned kCols = 200, kRows = 50;
constexpr auto kDisplayRate = std::chrono::microseconds(16667);

struct NullTransport : TermTransport {
  void send(std::string) override {}
  void resize(unsigned, unsigned) override {}
  void close() override {}
};

enum class Content { Dense, Words, Plain };

std::string screen_text(Content c) {
  std::string s = "\x1b[H";
  for (unsigned r = 0; r < kRows; ++r) {
    for (unsigned col = 0; col < kCols; ++col) {
      char ch = static_cast<char>('A' + (r * 7 + col) % 26);
      if (c == Content::Dense) {
        s += fmt::format("\x1b[0;{}38;5;{};48;5;{}m", (col % 5 == 0) ? "1;" : (col % 7 == 0) ? "4;" : "",
                         (r * 7 + col * 3) % 256, (col * 13 + r) % 256);
      } else if (c == Content::Words && col % 7 == 0) {
        s += fmt::format("\x1b[38;5;{}m", (r + col) % 256);
        ch = ' ';
      }
      s.push_back(ch);
    }
    if (r + 1 < kRows) s += "\r\n";
  }
  s += "\x1b[0m";
  return s;
}

const FontSet& fonts() {
  static const FontSet set = collect_fonts();
  return set;
}

struct Rig {
  testing::TermClient* client = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  Sender<TermEvent> events;
  Rig(Content content, bool draw) {
    auto ch = Channel<TermEvent>::unbounded();
    events = std::move(ch.tx);
    HeadlessOptions o;
    o.size = Vec2{1920, 1080};
    shell = std::make_unique<HeadlessShell>(o, [&](ShellCreateContext& cc) {
      install_font_set(ImGui::GetCurrentContext(), fonts(), 1.0f);
      apply_theme(ImGui::GetCurrentContext(), true);
      auto c = std::make_unique<testing::TermClient>();
      c->session = std::make_unique<TermSession>(std::make_unique<NullTransport>(), std::move(ch.rx), kCols, kRows,
                                                 cc.waker, system_clock());
      client = c.get();
      return c;
    });
    TermMetrics m = [&] {
      shell->step();
      return term_metrics(14);
    }();
    // A rectangle that fits exactly 200 x 50 cells.
    client->rect = Rect{0, 0, 16 + kCols * m.cell_w + 1, 12 + kRows * m.cell_h + 1};
    shell->step();
    client->session->screen().feed(screen_text(content));
    if (!draw) client->session.reset();
    for (int i = 0; i < 5; ++i) shell->step();
  }
};

void frames(benchmark::State& state, Content content, bool draw) {
  Rig rig(content, draw);
  if (draw && (rig.client->session->screen().cols != kCols || rig.client->session->screen().rows != kRows)) {
    state.SkipWithError("the view did not fit 200 x 50");
    return;
  }
  for (auto _ : state) {
    std::this_thread::sleep_for(kDisplayRate);
    auto t0 = std::chrono::steady_clock::now();
    rig.shell->step();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  if (ImDrawData* dd = ImGui::GetDrawData()) {
    state.counters["vertices"] = static_cast<double>(dd->TotalVtxCount);
  }
}

void BM_empty_frame(benchmark::State& s) { frames(s, Content::Dense, false); }
void BM_view_dense_sgr(benchmark::State& s) { frames(s, Content::Dense, true); }
void BM_view_colour_words(benchmark::State& s) { frames(s, Content::Words, true); }
void BM_view_plain_text(benchmark::State& s) { frames(s, Content::Plain, true); }

}  // namespace

BENCHMARK(BM_empty_frame)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(120);
BENCHMARK(BM_view_dense_sgr)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(120);
BENCHMARK(BM_view_colour_words)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(120);
BENCHMARK(BM_view_plain_text)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(120);
BENCHMARK_MAIN();
