// The band under an ended terminal in the real program under a private Xvfb: a command
// session that ran and ended, its "Reconnecter" clicked with xdotool as a person would, and
// the command runs again. The band is kept as a screenshot in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "model/workspace.hpp"
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::near_colour;
using calv::testing::ProgramWindow;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::runs_box;
using calv::testing::Screenshot;
using calv::testing::wait_until;

namespace {

// The dark theme's accent: the fill of the band's "Reconnecter".
constexpr Rgb kAccent{0x2f, 0x80, 0xed};

struct EndedBandWindow : ProgramWindow {
  void SetUp() override { start_display("bandwin"); }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("ended_band_failed.png");
    ProgramWindow::TearDown();
  }
  // How many times the command has run: one line each.
  int runs(const std::filesystem::path& file) {
    std::string text = calv::testing::run_capture("cat " + file.string() + " 2>/dev/null");
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
  }
};

TEST_F(EndedBandWindow, ReconnectRunsTheEndedCommandAgain) {
  const std::filesystem::path file = dir / "passages";
  Data d;
  Entry e;
  e.id = 1;
  e.kind = EntryKind::Command;
  e.name = "Commande brève";
  e.command = "echo passage >> " + file.string() + "; exit 3";
  e.port = 0;
  d.entries.push_back(e);
  d.next_id = 2;
  d.ui.hide_nav = true;
  // Opened at start, as the last session.
  d.settings.reopen_sessions = true;
  d.last_session = Workspace{"Dernière session", {1}, std::nullopt, 1, 1};
  write_data(d);

  start_app();
  ASSERT_TRUE(wait_until([&] { return runs(file) >= 1; }, 120s));
  const Window w = window();
  ASSERT_GT(w.r.w, 600);
  // The band's accent button lies in the bottom rows of the window, above the status bar
  // (26 points, where a notice may show in the same blue).
  const Rect bottom{w.r.x, w.r.y + w.r.h - 120, w.r.w, 120 - 30};
  Rect button;
  ASSERT_TRUE(wait_until(
      [&] {
        button = runs_box(grab(), bottom, kAccent, 40);
        return button.w > 0;
      },
      60s));
  shoot("ended_band.png");
  EXPECT_EQ(runs(file), 1);

  // The pointer onto the button; once it shows hovered (lighter), a click.
  const int px = button.x + 6, py = button.y + button.h / 2;
  x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
  ASSERT_TRUE(wait_until(
      [&] {
        const Screenshot s = grab();
        return !near_colour(s.at(px, py), kAccent, 4) && s.at(px, py)[2] > 200;
      },
      60s));
  x("xdotool click 1");
  EXPECT_TRUE(wait_until([&] { return runs(file) >= 2; }, 60s)) << "the command did not run again";
  // Ended again: the band is back (seen with the pointer away, the button plain again).
  x("xdotool mousemove " + std::to_string(w.r.cx()) + " " + std::to_string(w.r.cy()));
  EXPECT_TRUE(wait_until([&] { return runs_box(grab(), bottom, kAccent, 40).w > 0; }, 60s));
  shoot("ended_band_again.png");
}

}  // namespace
