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
#include "support/xvfb.hpp"
#include "support/xwd_png.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::ProgramWindow;
using calv::testing::Screenshot;
using calv::testing::wait_until;

namespace {

constexpr char kMaster[] = "cheval agrafe pile";

struct Colour {
  int r, g, b;
  bool near(const std::uint8_t* p, int tolerance) const {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
  }
};
// The dark theme's surface colour: a dialog's card.
constexpr Colour kSurface{0x1f, 0x23, 0x2a};

struct Point {
  int x = 0, y = 0;
};
struct Area {
  int x0, y0, x1, y1;  // x1, y1 excluded
};

// A run of rows of one colour down a column of the screen.
struct ColourRun {
  int top, rows;
  std::uint32_t rgb;
};
std::vector<ColourRun> column_runs(const Screenshot& s, int x, int y0, int y1) {
  std::vector<ColourRun> runs;
  for (int y = std::max(0, y0); y < std::min(y1, s.height); ++y) {
    const std::uint8_t* p = s.at(x, y);
    const std::uint32_t rgb = (p[0] << 16) | (p[1] << 8) | p[2];
    if (!runs.empty() && runs.back().rgb == rgb) {
      ++runs.back().rows;
    } else {
      runs.push_back(ColourRun{y, 1, rgb});
    }
  }
  return runs;
}

// A pixel of the accent blue, plain or lightened under the pointer.
bool accent_blue(const std::uint8_t* p) { return p[2] > 180 && p[2] > p[0] + 100 && p[2] > p[1] + 40; }

// The centre of the filled accent button in `a`: the rows holding a long stretch of the
// accent colour (a glyph drawn in it holds a few pixels a row at most).
std::optional<Point> accent_button(const Screenshot& s, const Area& a) {
  long sx = 0, sy = 0, n = 0;
  for (int y = std::max(0, a.y0); y < std::min(a.y1, s.height); ++y) {
    int row = 0;
    long row_x = 0;
    for (int x = std::max(0, a.x0); x < std::min(a.x1, s.width); ++x)
      if (accent_blue(s.at(x, y))) {
        ++row;
        row_x += x;
      }
    if (row >= 60) {
      sx += row_x;
      sy += long(y) * row;
      n += row;
    }
  }
  if (n == 0) return std::nullopt;
  return Point{int(sx / n), int(sy / n)};
}

// Pixels of `a` in a warm hue (the folders of the tree, the warning colour).
int warm_pixels(const Screenshot& s, const Area& a) {
  int n = 0;
  for (int y = std::max(0, a.y0); y < std::min(a.y1, s.height); ++y)
    for (int x = std::max(0, a.x0); x < std::min(a.x1, s.width); ++x) {
      const std::uint8_t* p = s.at(x, y);
      n += p[0] > p[2] + 60 && p[1] > p[2] + 30;
    }
  return n;
}

// Pixels of `a` in the red of errors and its blends with the card (the orange of warnings
// has much more green than blue).
int red_pixels(const Screenshot& s, const Area& a) {
  int n = 0;
  for (int y = std::max(0, a.y0); y < std::min(a.y1, s.height); ++y)
    for (int x = std::max(0, a.x0); x < std::min(a.x1, s.width); ++x) {
      const std::uint8_t* p = s.at(x, y);
      n += p[0] > p[1] + 60 && std::abs(p[1] - p[2]) < 30;
    }
  return n;
}

// The master password dialog as it stands on screen: its two fields and its button.
struct MasterDialog {
  Point password, confirm, apply;
  int bottom = 0;  // below the button
};

struct LockWindow : ProgramWindow {
  Area win{0, 0, 0, 0};

  void SetUp() override { start_display("lockwin"); }
  // The screen as a failure left it.
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) keep(shot(), "lock_failed.png");
    ProgramWindow::TearDown();
  }

  // Starts the program and finds its window on the screen; the pointer rests inside it so
  // that the keys go there (there is no window manager).
  void start() {
    start_app();
    const std::string info = x("xwininfo -name Calvanesse");
    int left = 0, top = 0, width = 0, height = 0;
    auto read = [&](const char* key, int& v) {
      if (std::size_t at = info.find(key); at != std::string::npos) v = std::atoi(info.c_str() + at + std::strlen(key));
    };
    read("Absolute upper-left X:", left);
    read("Absolute upper-left Y:", top);
    read("Width:", width);
    read("Height:", height);
    ASSERT_GT(width, 900) << info;
    win = Area{left, top, left + width, top + height};
    x("xdotool mousemove " + std::to_string(left + width / 2) + " " + std::to_string(top + height - 60));
  }
  int cx() const { return (win.x0 + win.x1) / 2; }

  Screenshot shot() { return calv::testing::take_screenshot(xvfb->display(), (dir / "ecran.xwd").string()); }
  void keep(const Screenshot& s, const std::string& png) {
    EXPECT_TRUE(calv::testing::write_png(s, std::string(CALV_BUILD_DIR) + "/" + png)) << png;
  }
  void click(Point p) { x("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " sleep 0.2 click 1"); }
  void type(const std::string& text) { x("xdotool type --delay 40 '" + text + "'"); }
  // xdotool's type takes every word after it as text: keys are commands of their own.
  void key(const std::string& k) { x("xdotool sleep 0.3 key " + k + " sleep 0.3"); }

  // The dialog's card down the window's middle column: a long run of the surface colour,
  // then the two fields, each a run of one darker colour as high as a line of text.
  std::optional<MasterDialog> find_master_dialog(const Screenshot& s) {
    const std::vector<ColourRun> runs = column_runs(s, cx(), win.y0, win.y1);
    std::vector<Point> fields;
    bool in_card = false;
    for (const ColourRun& r : runs) {
      const std::uint8_t px[3] = {std::uint8_t(r.rgb >> 16), std::uint8_t(r.rgb >> 8), std::uint8_t(r.rgb)};
      const bool surface = kSurface.near(px, 2);
      if (surface && r.rows >= 40) in_card = true;
      if (in_card && !surface && r.rows >= 14 && r.rows <= 40 && fields.size() < 2)
        fields.push_back(Point{cx(), r.top + r.rows / 2});
    }
    if (fields.size() < 2) return std::nullopt;
    const auto apply = accent_button(s, Area{cx() - 260, fields[1].y + 20, cx() + 260, fields[1].y + 260});
    if (!apply) return std::nullopt;
    return MasterDialog{fields[0], fields[1], *apply, apply->y + 30};
  }
  // Screenshots until the dialog stands still (its fade-in and height settled).
  std::optional<MasterDialog> wait_master_dialog(Screenshot& s) {
    std::optional<MasterDialog> seen, last;
    wait_until(
        [&] {
          s = shot();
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
    return accent_button(s, Area{win.x0 + 200, win.y0 + 40, win.x1 - 200, win.y0 + 600});
  }
  Area nav_area() const { return Area{win.x0 + 50, win.y0 + 150, win.x0 + 340, win.y1 - 60}; }
  bool tree_hidden(const Screenshot& s) { return warm_pixels(s, nav_area()) == 0; }
  // The tree's folders are drawn in the navigation column.
  bool tree_shown(const Screenshot& s) { return warm_pixels(s, nav_area()) > 50; }

  // Opens the master password dialog from the File menu ("Fichier" in the ribbon's header,
  // then its "Mot de passe maître…" row: places of the window's fixed layout).
  std::optional<MasterDialog> open_master_dialog(Screenshot& s) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      key("Escape");
      click(Point{win.x0 + 145, win.y0 + 17});
      x("xdotool sleep 0.8");
      click(Point{win.x0 + 222, win.y0 + 127});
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
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = shot()); }, 60s)) << "the tree was never drawn";

  // The password and a differing confirmation: the dialog says so and nothing is written.
  std::optional<MasterDialog> d = open_master_dialog(s);
  keep(s, "lock_master_dialog_open.png");
  ASSERT_TRUE(d) << "no master password dialog, see lock_master_dialog_open.png";
  // The first field has the keyboard as the dialog opens.
  type(kMaster);
  key("Tab");
  type(std::string(kMaster) + "!");
  click(d->apply);
  const Area message{cx() - 240, d->confirm.y, cx() + 240, d->bottom + 80};
  // The message comes as a note with the warning glyph in red.
  const bool refused = wait_until([&] { return red_pixels(s = shot(), message) > 15; }, 30s);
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
  EXPECT_TRUE(wait_until([&] { return !find_master_dialog(s = shot()) && tree_shown(s); }, 30s));
  EXPECT_EQ(stop_app(), 0);
  EXPECT_TRUE(file_encrypted(data_file()));

  // Started again: the lock screen. A wrong password typed at once (the field has the
  // keyboard), then Enter: the store's error with the attempt number, the tree still hidden.
  start();
  std::optional<Point> unlock;
  ASSERT_TRUE(wait_until([&] { return (unlock = find_unlock_button(s = shot())).has_value(); }, 60s))
      << "no lock screen after the restart";
  keep(s, "lock_screen.png");
  type("pas le bon");
  key("Return");
  const Area error{unlock->x - 100, unlock->y + 15, unlock->x + 400, unlock->y + 80};
  ASSERT_TRUE(wait_until([&] { return red_pixels(s = shot(), error) > 40; }, 60s)) << "no error under the button";
  keep(s, "lock_screen_error.png");
  EXPECT_TRUE(tree_hidden(s));

  // The right one, typed at once after the error: the tree.
  type(kMaster);
  key("Return");
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = shot()); }, 60s)) << "the right password did not unlock";

  // Ctrl+L locks; the password and a click on "Déverrouiller" unlock again.
  key("ctrl+l");
  ASSERT_TRUE(wait_until([&] { return (unlock = find_unlock_button(s = shot())).has_value(); }, 30s))
      << "Ctrl+L did not lock";
  EXPECT_EQ(red_pixels(s, Area{unlock->x - 100, unlock->y + 15, unlock->x + 400, unlock->y + 80}), 0)
      << "an earlier error is left after the unlock";
  type(kMaster);
  click(*unlock);
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = shot()); }, 60s)) << "the button did not unlock";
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
