// The backup destinations in the real program under a private Xvfb, reached as a person
// would: File › "Sauvegarde" › "Destinations (NAS, cloud)…" opens the settings window on its
// data page, whose card lists the destinations with their kind, schedule and last result;
// and the destination dialog of an rclone remote, whose buttons take the person's clicks once
// the remote creation dialog over it is closed, and whose fields end inside its card. The pages are kept as screenshots in the
// build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/python_control.hpp"
#include "support/screen_pixels.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::count_warm;
using calv::testing::dominant;
using calv::testing::ink_rows;
using calv::testing::have_program;
using calv::testing::ProgramWindow;
using calv::testing::PythonControl;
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

  // Where the window drew the control `label` (the last one of that name: the topmost
  // dialog's), asked through the AI channel, which only looks; null once it is not drawn.
  nlohmann::json element(const std::string& label) {
    nlohmann::json listed = PythonControl(dir).ask1("app_ui_elements", {{"contains", label}}), found;
    if (listed["ok"] != true) return found;
    for (const nlohmann::json& e : listed["result"]["elements"])
      if (e["label"] == label) found = e;
    return found;
  }
  // A person's click on the control `label`, once it is drawn.
  void person_click(const std::string& label) {
    nlohmann::json e;
    ASSERT_TRUE(wait_until([&] { return !(e = element(label)).is_null(); })) << "no control " << label;
    click(win.x + e["center_x"].get<int>(), win.y + e["center_y"].get<int>());
  }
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

TEST_F(BackupWindow, DestinationButtonsAnswerOnceTheRcloneDialogIsClosed) {
  if (!have_program("python3") || !have_program("rclone")) GTEST_SKIP() << "needs python3 and rclone";
  // An empty rclone configuration of the test's own: the destination's remote is unknown.
  const std::string conf = (dir / "rclone.conf").string();
  { std::ofstream(conf) << ""; }
  ::setenv("RCLONE_CONFIG", conf.c_str(), 1);
  Data d;
  d.settings.dark = true;
  d.settings.ai_enabled = true;           // the test finds the controls through the AI channel
  d.settings.ai_confirm_clients = false;  // with no question for its client
  Target t;
  t.id = 1;
  t.kind = TargetKind::Rclone;
  t.name = "Nuage";
  t.url = "absent:calvanesse";
  t.keep = 30;
  t.allow_plain = true;
  t.schedule = schedule::kOnDemand;
  d.settings.backup_targets = {t};
  {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  start_app();
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(PythonControl(dir).discovery()); }, 60s));
  win = focus_window().r;

  person_click("Paramètres");
  person_click("Données et réseau");
  person_click("Modifier…");
  // The button stands after the remote choice, whose width changes once rclone has answered:
  // clicked before, the click could land where the button no longer is.
  ASSERT_TRUE(wait_until([&] {
    return !element("Créer un remote rclone…").is_null() && element("Lecture des remotes rclone…").is_null();
  })) << "rclone's list of remotes never came";
  person_click("Créer un remote rclone…");
  ASSERT_TRUE(wait_until([&] { return !element("Nom *").is_null(); })) << "no remote creation dialog";
  const Screenshot form = settled();
  shoot("backup_rclone_dialog.png");
  // The password field, the widest of the form, ends inside the card (the one undimmed
  // surface: the destination dialog under it lies behind the backdrop).
  const Rect card = runs_box(form, win, kSurface, 300);
  ASSERT_GT(card.w, 300);
  for (const char* label : {"Mot de passe", "Serveur *"}) {
    const nlohmann::json field = element(label);
    ASSERT_FALSE(field.is_null()) << label;
    EXPECT_GT(win.x + field["x"].get<int>(), card.x) << label;
    EXPECT_LT(win.x + field["x"].get<int>() + field["w"].get<int>(), card.right()) << label;
  }
  person_click("Fermer");
  ASSERT_TRUE(wait_until([&] { return element("Nom *").is_null(); })) << "the remote dialog stayed";

  // "Tester": the unknown remote's answer shows in the destination dialog, one line more in
  // its card, whose buttons move down as it grows around its middle.
  settled();
  const nlohmann::json save_before = element("Enregistrer");
  ASSERT_FALSE(save_before.is_null());
  person_click("Tester");
  ASSERT_TRUE(wait_until([&] {
    const nlohmann::json now = element("Enregistrer");
    return !now.is_null() && now["center_y"] != save_before["center_y"];
  }, 60s)) << "no answer to the write test";
  settled();
  shoot("backup_destination_after_rclone.png");

  // "Enregistrer" closes the dialog and keeps the destination, which the activity log says.
  person_click("Enregistrer");
  ASSERT_TRUE(wait_until([&] { return element("Créer un remote rclone…").is_null(); }))
      << "the destination dialog stayed";
  EXPECT_EQ(stop_app(), 0);
  ::unsetenv("RCLONE_CONFIG");
  StoreOpen o = Store::open(data_file());
  auto* saved = std::get_if<load_outcome::Plain>(&o.outcome);
  ASSERT_TRUE(saved);
  bool logged = false;
  for (const LogLine& l : saved->data.log) logged |= l.text == "Destination de sauvegarde enregistrée : Nuage";
  EXPECT_TRUE(logged);
}

}  // namespace
