// The transfer dialogs in the real program under a private Xvfb, driven with xdotool as a
// person would: the whole set exported encrypted from the File menu's "Sauvegarde", then
// imported back as a folder (the file asks for its password first), then the entries
// exported as JSON with their passwords. The dialogs are kept as screenshots in the build
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"

using namespace std::chrono_literals;
using namespace calv;
using calv::testing::colour_box;
using calv::testing::count_warm;
using calv::testing::near_colour;
using calv::testing::ProgramWindow;
using calv::testing::Rect;
using calv::testing::Rgb;
using calv::testing::runs_box;
using calv::testing::Screenshot;
using calv::testing::wait_until;

namespace {

namespace fs = std::filesystem;

// The dark theme: a dialog's card, the fields inside it, the accent of the main button.
constexpr Rgb kSurface{0x1f, 0x23, 0x2a};
constexpr Rgb kField{0x14, 0x17, 0x1c};
constexpr Rgb kAccent{0x2f, 0x80, 0xed};

constexpr char kFilePassword[] = "cheval agrafe";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
  ssh.password.assign("mdp-serveur");
  d.entries = {folder, ssh};
  d.next_id = 3;
  d.ui.expanded = {1};
  d.settings.dark = true;
  return d;
}

struct TransferWindow : ProgramWindow {
  Rect win;

  void SetUp() override { start_display("transferwin"); }
  void TearDown() override {
    if (HasFailure() && xvfb && xvfb->started() && pid > 0) shoot("transfer_failed.png");
    ProgramWindow::TearDown();
  }
  void write_data(const Data& d) {
    StoreOpen o = Store::open(data_file());
    ASSERT_TRUE(o.store.save(d).has_value());
  }
  Data read_data() {
    StoreOpen o = Store::open(data_file());
    if (auto* p = std::get_if<load_outcome::Plain>(&o.outcome)) return std::move(p->data);
    return Data{};
  }
  void start() {
    start_app();
    win = window().r;
    ASSERT_GT(win.w, 900);
    x("xdotool mousemove " + std::to_string(win.cx()) + " " + std::to_string(win.cy()));
  }
  void click(int px, int py) { x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1"); }
  void type(const std::string& text) { x("xdotool type --delay 30 '" + text + "'"); }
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
  // The text fields of the card, top to bottom: bands at least 20 rows high of rows holding
  // 200 pixels or more of the field colour, joined across the few rows a long text inside
  // a field covers (the segmented choice's track, broken by its selected half, gives only
  // thin bands).
  std::vector<Rect> fields(const Screenshot& s, const Rect& card) {
    std::vector<Rect> out;
    for (int y = card.y; y < card.bottom(); ++y) {
      int n = 0, x0 = card.right(), x1 = card.x;
      for (int x = card.x; x < card.right(); ++x) {
        if (!near_colour(s.at(x, y), kField, 2)) continue;
        ++n;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
      }
      if (n < 200) continue;
      if (!out.empty() && out.back().bottom() >= y - 9) {
        out.back().h = y - out.back().y + 1;
      } else {
        out.push_back(Rect{x0, y, x1 - x0 + 1, 1});
      }
    }
    std::erase_if(out, [](const Rect& r) { return r.h < 20; });
    return out;
  }
  // Clicks the centre of the main (accent) button at the card's bottom.
  bool click_main_button(const Screenshot& s, const Rect& card) {
    Rect b = colour_box(s, Rect{card.x, card.bottom() - 80, card.w, 80}, kAccent);
    if (b.w == 0) return false;
    click(b.cx(), b.cy());
    return true;
  }
  // The File menu ("Fichier" in the ribbon's header), a sub-menu row, then its row `item`
  // (0 or 1) to the right: places of the window's fixed layout.
  void file_submenu(int row_y, int item) {
    // Each step waits until the program has drawn what the previous one opened.
    click(win.x + 145, win.y + 17);
    settled();
    x("xdotool mousemove " + std::to_string(win.x + 222) + " " + std::to_string(win.y + row_y));
    settled();
    // The sub-menu opens beside the row: its items from the row's height down.
    const int sub_x = win.x + 500;
    x("xdotool mousemove " + std::to_string(sub_x) + " " + std::to_string(win.y + row_y));
    click(sub_x, win.y + row_y + 19 * item);
  }
};

TEST_F(TransferWindow, ExportAllImportBackAndJsonExport) {
  write_data(small_tree());
  start();
  Screenshot s;
  ASSERT_TRUE(wait_until([&] { return tree_shown(s = grab()); }, 60s)) << "the tree was never drawn";

  // "Sauvegarde" › "Exporter tout (.calvanesse)…": the path proposed in the documents folder
  // (the home folder here), the file password twice.
  Rect card;
  ASSERT_TRUE(wait_until([&] {
    file_submenu(103, 0);
    card = dialog_card(s);
    return !card.empty() && fields(s, card).size() == 3;
  }, 60s)) << "no export dialog";
  std::vector<Rect> f = fields(s, card);
  click(f[1].cx(), f[1].cy());
  type(kFilePassword);
  click(f[2].cx(), f[2].cy());
  type(kFilePassword);
  s = grab();
  shoot("transfer_export_all.png");
  ASSERT_TRUE(click_main_button(s, card));
  std::vector<fs::path> exports;
  ASSERT_TRUE(wait_until([&] {
    exports.clear();
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".calvanesse") exports.push_back(e.path());
    return !exports.empty();
  }, 60s)) << "nothing written";
  ASSERT_EQ(exports.size(), 1u);
  EXPECT_TRUE(exports[0].filename().string().starts_with("calvanesse-"));
  // The success line under the form, then the dialog closed with Escape.
  card = dialog_card(s);
  shoot("transfer_export_all_done.png");
  EXPECT_GT(calv::testing::count_near(s, card, Rgb{0x3f, 0xb9, 0x7f}, 60), 20) << "no green result line";
  x("xdotool key Escape");
  ASSERT_TRUE(wait_until([&] { return runs_box(grab(), win, kSurface, 300).h < 150; }, 30s));

  // "Importer une sauvegarde Calvanesse…": the path typed, "Importer" once to learn that the
  // file is encrypted, the password, "Importer" again: the entries arrive in a new folder.
  ASSERT_TRUE(wait_until([&] {
    file_submenu(103, 1);
    card = dialog_card(s);
    return !card.empty() && fields(s, card).size() == 1;
  }, 60s)) << "no import dialog";
  f = fields(s, card);
  click(f[0].cx(), f[0].cy());
  type(exports[0].string());
  ASSERT_TRUE(click_main_button(grab(), card));
  ASSERT_TRUE(wait_until([&] {
    card = dialog_card(s);
    return fields(s, card).size() == 2;
  }, 30s)) << "the password row never came";
  f = fields(s, card);
  click(f[1].cx(), f[1].cy());
  type(kFilePassword);
  shoot("transfer_import_all.png");
  ASSERT_TRUE(click_main_button(grab(), card));
  ASSERT_TRUE(wait_until([&] {
    for (const Entry& e : read_data().entries)
      if (e.name.starts_with("Importé de Calvanesse le ")) return true;
    return false;
  }, 60s)) << "no imported folder in the data file";
  EXPECT_TRUE(wait_until([&] { return runs_box(grab(), win, kSurface, 300).h < 150; }, 30s));
  shoot("transfer_import_all_done.png");

  // "Transfert entre postes" › "Exporter (JSON)…", the passwords included.
  const fs::path json = dir / "export-connexions.json";
  ASSERT_TRUE(wait_until([&] {
    file_submenu(122, 0);
    card = dialog_card(s);
    return !card.empty() && fields(s, card).size() == 1;
  }, 60s)) << "no JSON transfer window";
  // The switch (38 by 21 points) lies under the path row (the browse button is taller than
  // the field), at its left.
  f = fields(s, card);
  click(f[0].x + 19, f[0].bottom() + 35);
  ASSERT_TRUE(wait_until([&] { return card = dialog_card(s), card.h > 0 && calv::testing::count_near(s, card, Rgb{0xe3, 0xa2, 0x3a}, 60) > 20; }, 30s))
      << "no warning once the switch is on";
  shoot("transfer_json_export.png");
  ASSERT_TRUE(click_main_button(s, card));
  ASSERT_TRUE(wait_until([&] { return fs::exists(json); }, 60s));
  const std::string text = read_text(json);
  EXPECT_NE(text.find("mdp-serveur"), std::string::npos);
  EXPECT_EQ(stop_app(), 0);
}

}  // namespace
