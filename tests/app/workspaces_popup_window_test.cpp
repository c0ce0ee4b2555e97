// The ribbon's "Espaces" popup in the real program under a private Xvfb, driven with xdotool
// as a person would: with two shells open, a click on the "Espaces" tile opens the workspaces
// menu, a click in its name field, a name typed and Enter save the arrangement, which reaches
// the data file. The open popup is kept as a screenshot in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::each_pixel;
using calv::testing::near_colour;
using calv::testing::ProgramWindow;
using calv::testing::shell_entry;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::Screenshot;
using calv::testing::wait_until;

namespace {

// The dark theme's colours: a text field's fill, and a popup's surface.
constexpr Rgb kFieldFill{0x14, 0x17, 0x1c};
constexpr Rgb kSurface{0x1f, 0x23, 0x2a};

struct Point {
  int x = 0, y = 0;
};

// An enabled tile's glyph is drawn in the accent blue, a disabled one's in grey.
bool accent(const std::uint8_t* p) { return p[2] > 180 && p[2] > p[0] + 100 && p[2] > p[1] + 40; }

// The centres of the accent glyphs along the band [y0, y1) of the ribbon's group row, left to
// right: columns holding accent pixels, grouped where they are less than 10 pixels apart.
std::vector<Point> accent_glyphs(const Screenshot& s, int x0, int x1, int y0, int y1) {
  std::vector<int> cols;
  for (int x = x0; x < x1; ++x) {
    bool any = false;
    each_pixel(s, Rect{x, y0, 1, y1 - y0}, [&](int, int, const std::uint8_t* p) { any |= accent(p); });
    if (any) cols.push_back(x);
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < cols.size();) {
    std::size_t j = i;
    while (j + 1 < cols.size() && cols[j + 1] - cols[j] < 10) ++j;
    out.push_back(Point{(cols[i] + cols[j]) / 2, (y0 + y1) / 2});
    i = j + 1;
  }
  return out;
}

// The text field in `area`: the first band of rows, 14 to 40 high, each holding at least 80
// pixels of the field's fill (the hint's letters cut the fill into pieces). Its left part,
// before the hint's first letters.
std::optional<Point> name_field(const Screenshot& s, const Rect& area) {
  int band_top = -1, band_rows = 0, left = 0;
  for (int y = area.y; y < area.bottom(); ++y) {
    int n = 0, first = -1;
    each_pixel(s, Rect{area.x, y, area.w, 1}, [&](int x, int, const std::uint8_t* p) {
      if (!near_colour(p, kFieldFill, 2)) return;
      ++n;
      if (first < 0) first = x;
    });
    if (n >= 80) {
      if (band_top < 0) {
        band_top = y;
        left = first;
      }
      ++band_rows;
    } else if (band_top >= 0) {
      if (band_rows >= 14 && band_rows <= 40) return Point{left + 4, band_top + band_rows / 2};
      band_top = -1;
      band_rows = 0;
    }
  }
  return std::nullopt;
}

// Whether the popup's surface covers a good part of `area`.
bool popup_shown(const Screenshot& s, const Rect& area) {
  int n = 0;
  each_pixel(s, area, [&](int, int, const std::uint8_t* p) { n += near_colour(p, kSurface, 2); });
  return n > area.w * area.h / 3;
}

struct WorkspacesPopupWindow : ProgramWindow {
  void SetUp() override { start_display("wspopup"); }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("workspaces_popup_failed.png");
    ProgramWindow::TearDown();
  }
  void click(Point p) {
    x("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y));
    x("xdotool click 1");
  }
};

TEST_F(WorkspacesPopupWindow, SavingAWorkspaceByClicking) {
  Data d;
  d.entries = {shell_entry(1, "Terminal 1"), shell_entry(2, "Terminal 2")};
  d.next_id = 3;
  d.settings.dark = true;
  d.settings.reopen_sessions = true;
  d.ui.hide_nav = true;
  d.ui.ribbon = 1;  // "Affichage", where the "Disposition" group is the first
  d.last_session = Workspace{"Dernière session", {1, 2}, std::nullopt, 1, 1};
  write_data(d);
  start_app();
  const Rect win = window().r;
  ASSERT_GT(win.w, 600);

  // The group row lies under the 26-point header; its tiles' glyphs are 20 points below the
  // row's top. With sessions open, "Mosaïque", "Côte à côte" and "Grille" are enabled, "Une
  // seule" is not (no mosaic), and "Espaces" is the fourth blue glyph.
  std::vector<Point> glyphs;
  ASSERT_TRUE(wait_until(
      [&] {
        glyphs = accent_glyphs(grab(), win.x, win.x + win.w / 2, win.y + 40, win.y + 66);
        return glyphs.size() >= 4;
      },
      120s))
      << "the ribbon's Affichage tiles, with the sessions open";
  const Point espaces = glyphs[3];

  const Rect below{espaces.x - 30, espaces.y + 50, 300, 120};
  ASSERT_TRUE(wait_until(
      [&] {
        click(espaces);
        return wait_until([&] { return popup_shown(grab(), below); }, 5s);
      },
      60s))
      << "the workspaces menu opens under its tile";
  std::optional<Point> field;
  ASSERT_TRUE(wait_until(
      [&] {
        // Within the popup's width: the terminal behind it has the field's colour.
        field = name_field(grab(), Rect{espaces.x - 20, espaces.y + 40, 200, 260});
        return field.has_value();
      },
      60s))
      << "the name field of the menu";
  click(*field);
  x("xdotool type --delay 40 'Supervision'");
  shoot("workspaces_popup.png");
  x("xdotool key Return");

  ASSERT_TRUE(wait_until([&] { return read_data().workspaces.size() == 1; }, 60s)) << "saved to the data file";
  const Data after = read_data();
  EXPECT_EQ(after.workspaces[0].name, "Supervision");
  EXPECT_EQ(after.workspaces[0].tabs, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(stop_app(), 0);
}

}  // namespace
