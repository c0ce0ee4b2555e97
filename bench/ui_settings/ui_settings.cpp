// Frame time of a settings-like page (200 rows with switches, segmented choices, text fields
// and buttons, inside the dialog frame) in the headless shell, against an empty headless frame
// measured in the same run (target: under 2 ms per frame).
//
//   empty_frame     reference: the headless shell running a frame that draws nothing.
//   settings_page   the settings dialog with 200 rows in 8 sections.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shell/headless_shell.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/ui_elements.hpp"
#include "ui/widgets.hpp"

using namespace calv;

namespace {

// Serves both benchmarks: page_ decides whether a frame draws the dialog or nothing, so everything
// else costs the same in the two runs. The values behind the rows live in vectors indexed by row
// number, 0 to 199.
class PageClient : public ShellClient {
 public:
  explicit PageClient(bool page) : page_(page) {
    for (int i = 0; i < 200; ++i) {
      labels_.push_back("Réglage numéro " + std::to_string(i + 1));
      texts_.push_back("valeur " + std::to_string(i));
    }
    flags_.assign(200, 0);
    modes_.assign(200, 1);
  }
  void update(ShellFrame&) override {
    // Both calls run even when nothing is drawn, so the empty frame also carries this bookkeeping
    // and the difference between the benchmarks is the page alone.
    ui_elements_frame_start(elements_);
    if (page_) draw();
    ui_elements_frame_end(elements_);
  }
  bool persist_gui_memory() const override { return false; }
  std::size_t elements() const { return elements_.size(); }

 private:
  // Rebuilds the whole dialog on each call, strings included, so that work counts in the frame
  // time.
  void draw() {
    const std::string gear = glyph_text(0xE270);
    DialogRequest rq{"settings", gear, palette().accent, settings_dialog_width(1440), "Paramètres",
                     "Les modifications sont appliquées et enregistrées immédiatement", true};
    dialog_frame(rq, [&] {
      for (int s = 0; s < 8; ++s) {
        settings_section("Section " + std::to_string(s + 1), [&] {
          // Section s holds rows s * 25 to s * 25 + 24: section 7 ends at row 199, the last index
          // of the vectors. Changing the number of sections or rows per section means resizing
          // them too.
          for (int r = s * 25; r < s * 25 + 25; ++r) {
            const std::string& label = labels_[r];
            // Cycles through four kinds of row, 50 of each in 200.
            switch (r % 4) {
              case 0:
                setting_row(label, "Une description courte du réglage", [&] {
                  // The switch needs a bool while flags_ stores char, so it works on a local copy,
                  // written back only on a change.
                  bool on = flags_[r] != 0;
                  if (ui_switch(&on).changed) flags_[r] = on;
                });
                break;
              case 1:
                setting_row(label, "", [&] { segmented_choice(modes_[r], session_bar_mode_options()); });
                break;
              case 2:
                setting_row(label, "Chemin du programme", [&] {
                  path_field(true);
                  text_field(texts_[r], "Chemin");
                });
                break;
              default:
                setting_row(label, "", [&] { secondary_button("Tester"); });
                break;
            }
          }
        });
      }
    });
  }

  bool page_;
  std::vector<std::string> labels_, texts_;
  std::vector<char> flags_;
  std::vector<std::uint8_t> modes_;
  std::vector<UiElement> elements_;
};

void run(benchmark::State& state, bool page) {
  HeadlessOptions o;
  o.size = Vec2{1440, 880};
  PageClient* client = nullptr;
  // The shell takes ownership of the client; the raw pointer kept here stays usable because it is
  // last read while the shell is still alive.
  HeadlessShell shell(o, [&](ShellCreateContext&) {
    install_fonts(ImGui::GetCurrentContext(), 1.0f);
    apply_theme(ImGui::GetCurrentContext(), true);
    auto c = std::make_unique<PageClient>(page);
    client = c.get();
    return c;
  });
  // These ten frames are not timed. They also put the pointer at the centre of the 1440 x 880
  // window, and the timed steps send no further events.
  for (int i = 0; i < 10; ++i) shell.step({ev::PointerMoved{Vec2{720, 440}}});  // warm up
  for (auto _ : state) shell.step();
  state.counters["elements"] = static_cast<double>(client->elements());
}

void BM_empty_frame(benchmark::State& state) { run(state, false); }
void BM_settings_page(benchmark::State& state) { run(state, true); }

}  // namespace

// In microseconds, the 2 ms target reads as 2000.
BENCHMARK(BM_empty_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_settings_page)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
