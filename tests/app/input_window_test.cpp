// The keyboard in the real program under a private Xvfb, driven with xdotool as a person
// types: a long master password and its confirmation typed right after Tab, with no pause
// (the whole text arrives and the data file is encrypted with it); Enter on the lock screen
// unlocks and opens nothing else. The screens are kept in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::changed_box;
using calv::testing::count_warm;
using calv::testing::ProgramWindow;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::runs_box;
using calv::testing::Screenshot;
using calv::testing::wait_until;
using calv::testing::colour_box;

namespace {

// The dark theme's surface (a dialog's card) and accent (its main button).
constexpr Rgb kSurface{0x1f, 0x23, 0x2a};
constexpr Rgb kAccent{0x2f, 0x80, 0xed};
// The dark theme's card: the lock screen's.
constexpr Rgb kCard{0x23, 0x27, 0x2f};

// 64 characters with spaces, twice the 30 keys after which a long password used to bring
// the program down.
std::string long_password() {
  std::string s;
  while (s.size() < 64) s += "une phrase de passe assez longue ";
  return s.substr(0, 64);
}

Data small_tree() {
  Data d;
  Entry folder;
  folder.id = 1;
  folder.kind = EntryKind::Folder;
  folder.name = "Production";
  Entry tool;
  tool.id = 2;
  tool.kind = EntryKind::Command;
  tool.name = "Outil";
  tool.command = "cat";
  tool.parent = 1;
  d.entries = {folder, tool};
  d.next_id = 3;
  d.ui.expanded = {1};
  d.ui.selected = 2;
  d.settings.dark = true;
  return d;
}

struct InputWindow : ProgramWindow {
  Rect win;

  void SetUp() override { start_display("inputwin"); }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("input_failed.png");
    ProgramWindow::TearDown();
  }
  void start() {
    start_app();
    win = window().r;
    ASSERT_GT(win.w, 900);
    x("xdotool mousemove " + std::to_string(win.cx()) + " " + std::to_string(win.cy()));
  }
  void click(int px, int py) { x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1"); }
  // The navigation column: the tree's folder glyphs are its warm pixels.
  bool tree_shown(const Screenshot& s) const {
    return count_warm(s, Rect{win.x + 50, win.y + 150, 290, win.h - 210}) > 50;
  }
  // The card of the dialog in the middle of the window, once it stands still.
  Rect dialog_card(Screenshot& s) {
    Rect card, last;
    wait_until(
        [&] {
          // The program draws at least once between two pictures, or two pictures taken at
          // once would find a card still growing to be standing still.
          loop_round(2);
          s = grab();
          last = card;
          card = runs_box(s, win, kSurface, 300);
          return card.h > 150 && card.y == last.y && card.h == last.h;
        },
        60s);
    return card.h > 150 ? card : Rect{};
  }
};

// The master password typed at length, Tab and the confirmation typed in one go: every key
// arrives (the first after Tab too) and the program, which doubled the field's buffer on
// every key, stays up and encrypts the file with exactly that password.
TEST_F(InputWindow, LongMasterPasswordAndItsConfirmationTypedRightAfterTab) {
  write_data(small_tree());
  start();
  Screenshot s;
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = grab()); }, 60s)) << "the tree was never drawn";

  // File menu ("Fichier" in the ribbon's header), then its "Mot de passe maître…" row.
  const Screenshot before = s;
  click(win.x + 145, win.y + 17);
  const Rect menu_area{win.x + 100, win.y + 30, 400, 360};
  ASSERT_TRUE(wait_until([&] { return !changed_box(before, s = grab(), menu_area).empty(); }, 60s))
      << "the File menu did not open";
  click(win.x + 222, win.y + 161);
  Rect card = dialog_card(s);
  ASSERT_FALSE(card.empty()) << "no master password dialog";

  // The first field has the keyboard: the password at a person's pace, then the confirmation
  // fast, right after the Tab.
  const std::string password = long_password();
  x("xdotool type --delay 40 '" + password + "'");
  x("xdotool key Tab type --delay 5 '" + password + "'");
  ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the program ended while the password was typed";
  card = dialog_card(s);
  shoot("input_master_long_password.png");
  // The main button is the accent one at the card's bottom.
  const Rect buttons{card.x, card.bottom() - 80, card.w, 80};
  const Rect apply = colour_box(s, buttons, kAccent, 200);
  ASSERT_FALSE(apply.empty()) << "no button found, see input_master_long_password.png";
  click(apply.cx(), apply.cy());
  ASSERT_TRUE(wait_until([&] { return data_file_encrypted(); }, 60s))
      << "the file was not encrypted: the confirmation differed (a key lost after Tab?)";
  EXPECT_TRUE(Store::open(data_file()).store.unlock(password).has_value()) << "encrypted with another text";
  EXPECT_TRUE(wait_until([&] { return runs_box(s = grab(), win, kSurface, 300).h < 150 && tree_shown(s); }, 60s));
  shoot("input_master_set.png");
  EXPECT_EQ(stop_app(), 0);
}

// Enter on the lock screen unlocks, and the entry selected in the tree stays shut.
TEST_F(InputWindow, EnterOnTheLockScreenOnlyUnlocks) {
  const std::string master = "cheval agrafe pile";
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.set_master_password(master).has_value());
    ASSERT_TRUE(o.store.save(small_tree()).has_value());
  }
  start();
  Screenshot s;
  ASSERT_TRUE(wait_until([&] { return runs_box(s = grab(), win, kCard, 300).h > 100; }, 60s))
      << "no lock screen";
  shoot("input_lock_screen.png");
  // The field has the keyboard: the password, then Enter right after it.
  // (xdotool's type takes every word after it as text: the key is a command of its own.)
  x("xdotool type --delay 5 '" + master + "'");
  x("xdotool key Return");
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = grab()); }, 60s)) << "Enter did not unlock";
  shoot("input_unlocked_by_enter.png");
  EXPECT_EQ(stop_app(), 0);
  auto data = Store::open(data_file()).store.unlock(master);
  ASSERT_TRUE(data) << data.error();
  bool unlocked = false, opened = false;
  for (const LogLine& l : data->log) {
    unlocked |= l.text == "Coffre déverrouillé";
    opened |= l.text.starts_with("Session ouverte");
  }
  EXPECT_TRUE(unlocked);
  EXPECT_FALSE(opened) << "Enter also opened the selected entry";
}

}  // namespace
