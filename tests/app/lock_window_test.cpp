// The master password and the lock screen in the real program under a private Xvfb, driven
// with xdotool as a person would: the password set from the File menu (a differing
// confirmation refused first, then mended with Ctrl+A), the data file encrypted at once; started again, the lock
// screen refuses a wrong password with its attempt number and opens the tree with the right
// one; Ctrl+L locks again and the "Déverrouiller" button unlocks. The dialog and the lock
// screen are kept as screenshots in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::count_warm;
using calv::testing::each_pixel;
using calv::testing::near_colour;
using calv::testing::ProgramWindow;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::Screenshot;
using calv::testing::wait_until;

namespace {

constexpr char kMaster[] = "cheval agrafe pile";

// The dark theme's surface colour: a dialog's card.
constexpr Rgb kSurface{0x1f, 0x23, 0x2a};

struct Point {
  int x = 0, y = 0;
};
// The rectangle from (x0, y0) to (x1, y1), both excluded.
Rect span(int x0, int y0, int x1, int y1) { return Rect{x0, y0, x1 - x0, y1 - y0}; }

// A run of rows of one colour down a column of the screen.
struct ColourRun {
  int top, rows;
  Rgb rgb;
};
std::vector<ColourRun> column_runs(const Screenshot& s, int x, int y0, int y1) {
  std::vector<ColourRun> runs;
  each_pixel(s, span(x, y0, x + 1, y1), [&](int, int y, const std::uint8_t* p) {
    if (!runs.empty() && near_colour(p, runs.back().rgb, 1)) {
      ++runs.back().rows;
    } else {
      runs.push_back(ColourRun{y, 1, Rgb{p[0], p[1], p[2]}});
    }
  });
  return runs;
}

// The centre of the filled accent button in `a`: the rows holding a long stretch of the
// accent blue, plain or lightened under the pointer (a glyph drawn in it holds a few pixels a
// row at most).
std::optional<Point> accent_button(const Screenshot& s, const Rect& a) {
  std::vector<long> row(std::size_t(std::max(a.h, 0)), 0), row_x(row.size(), 0);
  each_pixel(s, a, [&](int x, int y, const std::uint8_t* p) {
    if (p[2] > 180 && p[2] > p[0] + 100 && p[2] > p[1] + 40) {
      ++row[y - a.y];
      row_x[y - a.y] += x;
    }
  });
  long sx = 0, sy = 0, n = 0;
  for (std::size_t i = 0; i < row.size(); ++i)
    if (row[i] >= 60) {
      sx += row_x[i];
      sy += long(a.y + int(i)) * row[i];
      n += row[i];
    }
  if (n == 0) return std::nullopt;
  return Point{int(sx / n), int(sy / n)};
}

// Pixels of `a` in the red of errors and its blends with the card (the orange of warnings
// has much more green than blue).
int red_pixels(const Screenshot& s, const Rect& a) {
  int n = 0;
  each_pixel(s, a, [&](int, int, const std::uint8_t* p) { n += p[0] > p[1] + 60 && std::abs(p[1] - p[2]) < 30; });
  return n;
}

// Whether `a` and `b` differ anywhere in `r`.
bool differs(const Screenshot& a, const Screenshot& b, const Rect& r) {
  if (a.width != b.width || a.height != b.height) return true;
  bool diff = false;
  each_pixel(a, r, [&](int x, int y, const std::uint8_t* p) {
    const std::uint8_t* q = b.at(x, y);
    diff = diff || p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
  });
  return diff;
}

// The master password dialog as it stands on screen: its two fields and its button.
struct MasterDialog {
  Point password, confirm, apply;
  int bottom = 0;  // below the button
};

struct LockWindow : ProgramWindow {
  Rect win;

  void SetUp() override { start_display("lockwin"); }
  // The screen as a failure left it.
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("lock_failed.png");
    ProgramWindow::TearDown();
  }

  // Starts the program and finds its window on the screen; the pointer rests inside it so
  // that the keys go there (there is no window manager).
  void start() {
    start_app();
    win = window().r;
    ASSERT_GT(win.w, 900);
    x("xdotool mousemove " + std::to_string(win.cx()) + " " + std::to_string(win.bottom() - 60));
  }
  int cx() const { return win.cx(); }

  void keep(const Screenshot& s, const std::string& png) {
    EXPECT_TRUE(calv::testing::write_png(s, std::string(CALV_BUILD_DIR) + "/" + png)) << png;
  }
  void click(Point p) { x("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1"); }
  void type(const std::string& text) { x("xdotool type --delay 40 '" + text + "'"); }
  // xdotool's type takes every word after it as text: keys are commands of their own.
  void key(const std::string& k) { x("xdotool key " + k); }

  // The dialog's card down the window's middle column: a long run of the surface colour,
  // then the two fields, each a run of one darker colour as high as a line of text.
  std::optional<MasterDialog> find_master_dialog(const Screenshot& s) {
    const std::vector<ColourRun> runs = column_runs(s, cx(), win.y, win.bottom());
    std::vector<Point> fields;
    bool in_card = false;
    for (const ColourRun& r : runs) {
      const std::uint8_t px[3] = {std::uint8_t(r.rgb.r), std::uint8_t(r.rgb.g), std::uint8_t(r.rgb.b)};
      const bool surface = near_colour(px, kSurface, 3);
      if (surface && r.rows >= 40) in_card = true;
      if (in_card && !surface && r.rows >= 14 && r.rows <= 40 && fields.size() < 2)
        fields.push_back(Point{cx(), r.top + r.rows / 2});
    }
    if (fields.size() < 2) return std::nullopt;
    const auto apply = accent_button(s, span(cx() - 260, fields[1].y + 20, cx() + 260, fields[1].y + 260));
    if (!apply) return std::nullopt;
    return MasterDialog{fields[0], fields[1], *apply, apply->y + 30};
  }
  // Screenshots until the dialog stands still (its fade-in and height settled).
  std::optional<MasterDialog> wait_master_dialog(Screenshot& s) {
    std::optional<MasterDialog> seen, last;
    wait_until(
        [&] {
          loop_round(2);  // at least one frame between two pictures
          s = grab();
          last = seen;
          seen = find_master_dialog(s);
          return seen && last && seen->apply.y == last->apply.y && seen->confirm.y == last->confirm.y;
        },
        60s);
    return seen;
  }

  // The lock screen: its "Déverrouiller" button in the central area, and no tree beside it.
  std::optional<Point> find_unlock_button(const Screenshot& s) {
    if (!tree_hidden(s)) return std::nullopt;
    return accent_button(s, span(win.x + 200, win.y + 40, win.right() - 200, win.y + 600));
  }
  Rect nav_area() const { return span(win.x + 50, win.y + 150, win.x + 340, win.bottom() - 60); }
  // The tree's folders are drawn in the navigation column, in a warm hue.
  bool tree_hidden(const Screenshot& s) { return count_warm(s, nav_area()) == 0; }
  bool tree_shown(const Screenshot& s) { return count_warm(s, nav_area()) > 50; }

  // Opens the master password dialog from the File menu ("Fichier" in the ribbon's header,
  // then its "Mot de passe maître…" row: places of the window's fixed layout).
  std::optional<MasterDialog> open_master_dialog(Screenshot& s) {
    const Point row{win.x + 222, win.y + 161};
    const Rect around_row = span(row.x - 60, row.y - 8, row.x + 60, row.y + 8);
    for (int attempt = 0; attempt < 3; ++attempt) {
      key("Escape");
      const Screenshot closed = grab();
      click(Point{win.x + 145, win.y + 17});
      // The menu is drawn over the row's place: wait for it before clicking the row.
      if (!wait_until([&] { return differs(grab(), closed, around_row); }, 30s)) continue;
      click(row);
      if (auto d = wait_master_dialog(s)) return d;
    }
    return std::nullopt;
  }
};

Data small_tree() {
  Data d;
  Entry folder;
  folder.id = 1;
  folder.kind = EntryKind::Folder;
  folder.name = "Production";
  Entry ssh;
  ssh.id = 2;
  ssh.kind = EntryKind::Ssh;
  ssh.name = "Serveur web";
  ssh.host = "127.0.0.1";
  ssh.parent = 1;
  d.entries = {folder, ssh};
  d.next_id = 3;
  d.ui.expanded = {1};
  d.settings.dark = true;
  return d;
}

bool file_encrypted(const std::filesystem::path& file) {
  return std::holds_alternative<load_outcome::Encrypted>(Store::open(file).outcome);
}

TEST_F(LockWindow, MasterPasswordSetThenLockScreenAcrossARestartAndCtrlL) {
  write_data(small_tree());
  start();
  Screenshot s;
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = grab()); }, 60s)) << "the tree was never drawn";

  // The password and a differing confirmation: the dialog says so and nothing is written.
  std::optional<MasterDialog> d = open_master_dialog(s);
  keep(s, "lock_master_dialog_open.png");
  ASSERT_TRUE(d) << "no master password dialog, see lock_master_dialog_open.png";
  // The first field has the keyboard as the dialog opens.
  type(kMaster);
  key("Tab");
  type(std::string(kMaster) + "!");
  click(d->apply);
  const Rect message = span(cx() - 240, d->confirm.y, cx() + 240, d->bottom + 80);
  // The message comes as a note with the warning glyph in red.
  const bool refused = wait_until([&] { return red_pixels(s = grab(), message) > 15; }, 30s);
  keep(s, "lock_master_dialog.png");
  ASSERT_TRUE(refused) << "no error in the dialog, see lock_master_dialog.png";
  EXPECT_FALSE(file_encrypted(data_file()));

  // The confirmation typed again: the file is encrypted at once and the dialog closes.
  d = wait_master_dialog(s);
  ASSERT_TRUE(d) << "the dialog is gone";
  click(d->confirm);
  key("ctrl+a");
  type(kMaster);
  click(d->apply);
  ASSERT_TRUE(wait_until([&] { return file_encrypted(data_file()); }, 30s)) << "the data file was not encrypted";
  EXPECT_TRUE(wait_until([&] { return !find_master_dialog(s = grab()) && tree_shown(s); }, 30s));
  EXPECT_EQ(stop_app(), 0);
  EXPECT_TRUE(file_encrypted(data_file()));

  // Started again: the lock screen. A wrong password typed at once (the field has the
  // keyboard), then Enter: the store's error with the attempt number, the tree still hidden.
  start();
  std::optional<Point> unlock;
  ASSERT_TRUE(wait_until([&] { return (unlock = find_unlock_button(s = grab())).has_value(); }, 60s))
      << "no lock screen after the restart";
  keep(s, "lock_screen.png");
  type("pas le bon");
  key("Return");
  const Rect error = span(unlock->x - 100, unlock->y + 15, unlock->x + 400, unlock->y + 80);
  ASSERT_TRUE(wait_until([&] { return red_pixels(s = grab(), error) > 40; }, 60s)) << "no error under the button";
  keep(s, "lock_screen_error.png");
  EXPECT_TRUE(tree_hidden(s));

  // The right one, typed at once after the error: the tree.
  type(kMaster);
  key("Return");
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = grab()); }, 60s)) << "the right password did not unlock";

  // Ctrl+L locks; the password and a click on "Déverrouiller" unlock again.
  key("ctrl+l");
  ASSERT_TRUE(wait_until([&] { return (unlock = find_unlock_button(s = grab())).has_value(); }, 30s))
      << "Ctrl+L did not lock";
  EXPECT_EQ(red_pixels(s, span(unlock->x - 100, unlock->y + 15, unlock->x + 400, unlock->y + 80)), 0)
      << "an earlier error is left after the unlock";
  type(kMaster);
  click(*unlock);
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = grab()); }, 60s)) << "the button did not unlock";
  EXPECT_EQ(stop_app(), 0);

  // The log holds the change of password and both unlocks.
  StoreOpen o = Store::open(data_file());
  auto data = o.store.unlock(kMaster);
  ASSERT_TRUE(data) << data.error();
  int unlocked = 0, defined = 0;
  for (const LogLine& l : data->log) {
    unlocked += l.text == "Coffre déverrouillé";
    defined += l.text == "Mot de passe maître défini";
  }
  EXPECT_EQ(defined, 1);
  EXPECT_EQ(unlocked, 2);
}

}  // namespace
