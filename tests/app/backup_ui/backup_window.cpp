// The backup destinations in the real program under a private Xvfb, reached as a person
// would: File › "Sauvegarde" › "Destinations (NAS, cloud)…" opens the settings window on its
// data page, whose card lists the destinations with their kind, schedule and last result.
// The page is kept as a screenshot in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::count_warm;
using calv::testing::dominant;
using calv::testing::ink_rows;
using calv::testing::ProgramWindow;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::runs_box;
using calv::testing::Screenshot;
using calv::testing::wait_until;

namespace {

// The dark theme's dialog card.
constexpr Rgb kSurface{0x1f, 0x23, 0x2a};

struct BackupWindow : ProgramWindow {
  Rect win;
  void SetUp() override { start_display("backupwin"); }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("backup_failed.png");
    ProgramWindow::TearDown();
  }
  void click(int px, int py) { x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1"); }
};

TEST_F(BackupWindow, DestinationsFromTheFileMenu) {
  Data d;
  Entry folder;
  folder.id = 1;
  folder.kind = EntryKind::Folder;
  folder.name = "Production";
  d.entries = {folder};
  d.next_id = 2;
  d.settings.dark = true;
  Target nas;
  nas.id = 1;
  nas.name = "NAS du bureau";
  nas.url = (dir / "nas").string();
  nas.schedule = schedule::kDaily;
  nas.keep = 30;
  Target dav;
  dav.id = 2;
  dav.kind = TargetKind::WebDav;
  dav.name = "Nextcloud";
  dav.url = "http://127.0.0.1:9/dav";
  dav.schedule = schedule::kOnDemand;
  dav.last = 1797000000;
  dav.last_msg = "serveur injoignable (éteint, hors réseau ou port fermé)";
  d.settings.backup_targets = {nas, dav};
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  start_app();
  win = window().r;
  ASSERT_GT(win.w, 900);
  ASSERT_TRUE(wait_until([&] { return count_warm(grab(), Rect{win.x + 50, win.y + 150, 290, win.h - 210}) > 50; }, 60s))
      << "the tree was never drawn";

  // File (in the header) › "Sauvegarde" (its row) › the third item of the sub-menu.
  Rect card;
  ASSERT_TRUE(wait_until([&] {
    click(win.x + 145, win.y + 17);
    settled();
    x("xdotool mousemove " + std::to_string(win.x + 222) + " " + std::to_string(win.y + 103));
    settled();
    x("xdotool mousemove " + std::to_string(win.x + 500) + " " + std::to_string(win.y + 103));
    // The sub-menu's rows of text, from the "Sauvegarde" row down: the third is the one.
    const Screenshot sub = settled();
    const Rect area{win.x + 430, win.y + 88, 280, 110};
    const std::vector<Rect> rows = ink_rows(sub, area, dominant(sub, area));
    if (rows.size() < 3) {
      shoot("backup_submenu.png");
      x("xdotool key Escape");
      return false;
    }
    click(win.x + 500, rows[2].cy());
    settled();
    card = runs_box(grab(), win, kSurface, 300);
    return card.h > 300;
  }, 60s)) << "no settings window";
  settled();
  shoot("backup_destinations.png");
  // The daily destination was never sent: the first due check sends it (plain data is
  // refused without a files password), and the row then shows the failure.
  ASSERT_TRUE(wait_until([&] {
    StoreOpen o = Store::open(data_file());
    if (auto* p = std::get_if<load_outcome::Plain>(&o.outcome))
      return p->data.settings.backup_targets.size() == 2 && p->data.settings.backup_targets[0].last != 0;
    return false;
  }, 60s)) << "the due backup was never recorded";
  settled();
  shoot("backup_destinations_after.png");
  EXPECT_EQ(stop_app(), 0);
}

}  // namespace
