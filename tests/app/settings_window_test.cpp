// The settings window in the real program under a private Xvfb, driven with xdotool as a
// person would: opened from the File menu, each category shown and kept as a screenshot in
// the dark theme, "Clair" clicked, the terminal font moved to its largest size, each category
// kept again in the light theme, Escape. The data file then holds the light theme and the new
// font size, and the window is light.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"
#include "theme/palette.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::brightness;
using calv::testing::colour_box;
using calv::testing::dominant;
using calv::testing::each_pixel;
using calv::testing::ink_columns;
using calv::testing::ink_rows;
using calv::testing::near_colour;
using calv::testing::pixel;
using calv::testing::ProgramWindow;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::Screenshot;
using calv::testing::shrink;
using calv::testing::wait_until;

namespace {

// The dark theme's field fill: the segmented choice's track and the sliders' frames.
constexpr Rgb kFieldFill{0x14, 0x17, 0x1c};

Rgb rgb(Rgba c) { return Rgb{c.r, c.g, c.b}; }

// Bands of rows inside `r` holding at least `least` pixels near `c`, top to bottom, each with
// the columns its pixels span.
std::vector<Rect> colour_bands(const Screenshot& s, const Rect& r, Rgb c, int least) {
  std::vector<Rect> bands;
  bool open = false;
  for (int y = r.y; y < r.bottom(); ++y) {
    int n = 0, left = r.right(), right = r.x;
    each_pixel(s, Rect{r.x, y, r.w, 1}, [&](int x, int, const std::uint8_t* p) {
      if (!near_colour(p, c, 2)) return;
      ++n;
      left = std::min(left, x);
      right = std::max(right, x + 1);
    });
    if (n >= least) {
      if (!open) bands.push_back(Rect{left, y, right - left, 0});
      Rect& b = bands.back();
      const int l = std::min(b.x, left), rt = std::max(b.right(), right);
      b.x = l;
      b.w = rt - l;
      b.h = y - b.y + 1;
      open = true;
    } else {
      open = false;
    }
  }
  return bands;
}

struct SettingsWindowX : ProgramWindow {
  Window w;
  void SetUp() override { start_display("settingswin"); }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("settings_failed.png");
    ProgramWindow::TearDown();
  }
  void pointer(int sx, int sy, const std::string& then = "") {
    x("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " " + then);
  }
  void click(int sx, int sy) { pointer(sx, sy, "click 1"); }
  // The screen once nothing moves any more: two pictures the same with rounds of the
  // program's loop between them (two pictures taken at once would find a page still being
  // laid out, or not yet drawn after a click, to be standing still).
  Screenshot steady() { return settled(); }
  // The right half of the window below the ribbon, where the settings page stands.
  Rect page_side() const { return Rect{w.r.cx(), w.r.y + 150, w.r.w / 2 - 40, w.r.h - 230}; }
  // A strip at the window's right edge, beside the dialog: the backdrop darkens it.
  Rect beside() const { return Rect{w.r.right() - 60, w.r.y + 200, 40, 300}; }
};

TEST_F(SettingsWindowX, ThemeAndTerminalFontChangedInTheRealWindow) {
  Data d;
  d.entries = {calv::testing::shell_entry(1, "Terminal 1")};
  d.next_id = 2;
  d.settings.dark = true;
  d.settings.term_font_size = 14;
  write_data(d);
  start_app();
  w = focus_window();
  ASSERT_GT(w.r.w, 900);
  const Palette dark = dark_palette();

  // File → "Paramètres…", the menu's last row but one.
  std::vector<Rect> words;
  ASSERT_TRUE(wait_until([&] {
    const Screenshot s = grab();
    words = ink_columns(s, Rect{w.r.x, w.r.y, w.r.w / 2, 34}, pixel(s, w.r.x + 2, w.r.y + 2), 10);
    return words.size() >= 4;
  }, 60s)) << "the ribbon's header";
  const Rect file = words[1];
  const Screenshot before_menu = steady();
  click(file.cx(), file.cy());
  Rect menu;
  ASSERT_TRUE(wait_until([&] {
    const Screenshot s = grab();
    menu = calv::testing::changed_box(before_menu, s, Rect{w.r.x, file.bottom(), w.r.w / 2, w.r.h / 2});
    if (!menu.empty()) menu = calv::testing::runs_box(s, menu, dominant(s, menu), 60);
    return menu.w >= 150 && menu.h >= 120;
  }, 30s)) << "the File menu";
  const Screenshot menu_shot = steady();
  const std::vector<Rect> rows = ink_rows(menu_shot, shrink(menu, 4), dominant(menu_shot, shrink(menu, 4)));
  ASSERT_GE(rows.size(), 4u);
  click(menu.x + menu.w / 3, rows[rows.size() - 2].cy());

  // The Apparence page: the theme's track and the two sliders, in the field fill.
  std::vector<Rect> bands;
  ASSERT_TRUE(wait_until([&] {
    bands = colour_bands(steady(), page_side(), kFieldFill, 30);
    return bands.size() == 3;
  }, 60s)) << "the settings window on its Apparence page: " << [&] {
    std::string all;
    for (const Rect& b : bands) all += std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" + std::to_string(b.h) + "; ";
    return all;
  }();
  // The selected category's accent bar gives the list's rows: 36 points, 2 apart.
  Screenshot shot = steady();
  const Rect bar = colour_box(shot, Rect{w.r.x, w.r.y + 150, w.r.cx() - w.r.x, w.r.h - 250}, rgb(dark.accent), 20);
  ASSERT_FALSE(bar.empty()) << "the accent bar of Apparence";
  auto category = [&](int i) { return std::pair<int, int>{bar.x + 90, bar.y - 9 + i * 38 + 18}; };
  int shown = 0;
  // Shows category `i`: the page changes, then stands still.
  auto show = [&](int i) {
    const Screenshot before = steady();
    const auto [cx, cy] = category(i);
    click(cx, cy);
    if (i != shown) {
      EXPECT_TRUE(wait_until([&] { return !calv::testing::changed_box(before, grab(), page_side()).empty(); }, 30s))
          << "category " << i;
    }
    shown = i;
    steady();
  };
  auto shoot_categories = [&](const std::string& theme) {
    for (int i = 0; i < 7; ++i) {
      show(i);
      shoot("settings_" + theme + "_" + std::to_string(i) + ".png");
    }
    show(0);
  };
  shoot_categories("sombre");
  const double dimmed = brightness(steady(), beside());

  // "Clair": the right part of the theme's track.
  const Rect track = bands[0];
  click(track.right() - 20, track.cy());
  ASSERT_TRUE(wait_until([&] { return !read_data().settings.dark; }, 60s)) << "the light theme saved";
  // The terminal font: the right end of the second slider.
  const Rect font = bands[2];
  click(font.right() - 2, font.cy());
  ASSERT_TRUE(wait_until([&] { return read_data().settings.term_font_size > 20; }, 60s)) << "the font size saved";
  const float size = read_data().settings.term_font_size;
  EXPECT_LE(size, 28.0f);
  EXPECT_EQ(size * 2, std::round(size * 2)) << size;
  shoot_categories("clair");

  // Escape closes the window; the window is light, no longer dimmed.
  x("xdotool key Escape");
  ASSERT_TRUE(wait_until([&] { return brightness(grab(), beside()) > dimmed + 60; }, 60s))
      << "the window is light and not dimmed";
  shoot("settings_closed_clair.png");
  const Data after = read_data();
  EXPECT_FALSE(after.settings.dark);
  EXPECT_EQ(after.settings.term_font_size, size);
  EXPECT_EQ(after.settings.ui_scale, 1.0f) << "nothing else moved";
  EXPECT_EQ(stop_app(), 0);
}

}  // namespace
