// Importing through the dialog in the real program under a private Xvfb, driven from outside
// with xdotool as a person would: File › "Importer des sessions" › the tool's row opens the
// dialog on the path remembered for the tool, its "Importer" button reads the files, and the
// tree shows the imported folders. A PuTTY folder and an mRemoteNG file, each copied from the
// tools' own output; the screens are kept in the build folder. Menus are found in screenshots
// by what changed when they opened and by their rows of text, the dialog's card by its
// surface colour, its primary button by the accent colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"
#include "theme/palette.hpp"

using namespace std::chrono_literals;
using namespace calv;
using namespace calv::testing;

namespace {

using Rect = calv::testing::Rect;

Rgb rgb(Rgba c) { return Rgb{c.r, c.g, c.b}; }

std::string import_fixture(const std::string& rel) {
  return (std::filesystem::path(CALV_FIXTURES) / "imports" / rel).string();
}

struct ImportWindow : ProgramWindow {
  Window w;
  double home_level = 0;

  void SetUp() override { start_display("importwin"); }

  std::string kept(const std::string& name) {
    shoot("import_echec_" + name + ".png");
    return "screen kept as import_echec_" + name + ".png";
  }
  void pointer(int sx, int sy, const std::string& then = "") {
    x("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " " + then);
  }
  void click(int sx, int sy) { pointer(sx, sy, "click 1"); }

  std::vector<Rect> header_words(const Screenshot& shot) {
    const Rect band{w.r.x, w.r.y, w.r.w / 2, 34};
    return ink_columns(shot, band, pixel(shot, w.r.x + 2, w.r.y + 2), 10);
  }
  Rect beside() const { return Rect{w.r.right() - 120, w.r.y + 200, 100, 400}; }

  // What a click or a key changed, drawn.
  Screenshot steady() { return settled(); }

  std::vector<Rect> menu_rows(const Rect& menu) {
    const Screenshot shot = steady();
    const Rect inner = shrink(menu, 4);
    return ink_rows(shot, inner, dominant(shot, inner));
  }

  // File › "Importer des sessions" › the row of the tool at `index` (its name and, below it,
  // its hint: two rows of text under the menu's heading).
  void open_import_dialog(int index) {
    const std::vector<Rect> words = header_words(grab());
    ASSERT_GE(words.size(), 3u) << kept("entete");
    const Rect file = words[1];
    const Rect below{w.r.x, file.y + file.h - 4, w.r.w, w.r.h - file.h};
    const Rect menu = open_by_click(file.cx(), file.cy(), below, 150, 120, 1, true);
    ASSERT_FALSE(menu.empty()) << "the File menu did not open; " << kept("menu_fichier");
    const std::vector<Rect> rows = menu_rows(menu);
    ASSERT_GE(rows.size(), 3u) << kept("menu_fichier");
    const Rect right{menu.right() + 2, w.r.y, w.r.right() - menu.right() - 2, w.r.h};
    const Rect tools = open_by_click(menu.x + menu.w / 3, rows[1].cy(), right, 200, 300, 1, false);
    ASSERT_FALSE(tools.empty()) << "\"Importer des sessions\" opened no menu; " << kept("menu_import");
    const std::vector<Rect> tool_rows = menu_rows(tools);
    ASSERT_EQ(tool_rows.size(), 15u) << kept("menu_import");
    click(tools.cx(), tool_rows[1 + 2 * static_cast<std::size_t>(index)].cy());
  }

  // The dialog's card once it stands still and the window around it is dimmed.
  Rect dialog_card() {
    const Rgb surface = rgb(dark_palette().surface);
    Rect card;
    wait_until(
        [&] {
          // settled(): the same picture across rounds of the program's loop (its fade-in over).
          const Screenshot shot = settled();
          card = runs_box(shot, w.r, surface, 40);
          const bool dimmed = brightness(shot, beside()) < home_level * 0.75;
          return dimmed && card.w > 400 && card.w < w.r.w * 2 / 3 && card.h > 200;
        },
        30s);
    return card.w > 400 && card.h > 200 ? card : Rect{};
  }

  // Presses the dialog's primary button ("Importer", filled with the accent colour) and waits
  // until the data file holds the import's root folder `root_key`.
  void import_and_wait(const std::string& root_key, const std::string& name) {
    const Rect card = dialog_card();
    ASSERT_FALSE(card.empty()) << "the import dialog did not open; " << kept(name + "_dialogue");
    const Screenshot shot = steady();
    const Rect lower{card.x, card.y + card.h / 2, card.w, card.h / 2};
    const Rect button = runs_box(shot, lower, rgb(dark_palette().accent), 40, 10);
    ASSERT_FALSE(button.empty()) << "no \"Importer\" button; " << kept(name + "_bouton");
    click(button.cx(), button.cy());
    ASSERT_TRUE(wait_for(
        [&] {
          const Data d = read_data();
          return std::any_of(d.entries.begin(), d.entries.end(), [&](const Entry& e) { return e.source_key == root_key; });
        },
        "the import's root folder in the data file"))
        << kept(name + "_import");
    // The dialog with its result line.
    steady();
    shoot("import_" + name + "_dialogue.png");
    x("xdotool key Escape");
    ASSERT_TRUE(wait_for([&] { return brightness(grab(), beside()) > home_level * 0.9; }, "the dialog closed"))
        << kept(name + "_fermeture");
  }
};

TEST_F(ImportWindow, PuttyFolderAndMremotengFileThroughTheDialog) {
  Data d;
  d.settings.dark = true;
  d.ui.import_paths["PuTTY"] = import_fixture("putty/sessions");
  d.ui.import_paths["mRemoteNG"] = import_fixture("mremoteng/confCons_v2_8_authored.xml");
  write_data(d);
  start_app();
  w = focus_window();
  ASSERT_GT(w.r.w, 900) << w.id;
  ASSERT_TRUE(wait_until([&] { return header_words(grab()).size() >= 4; }, 60s)) << kept("debut");
  home_level = brightness(steady(), beside());

  open_import_dialog(3);
  import_and_wait("putty:root", "putty");
  open_import_dialog(1);
  import_and_wait("mrng:root", "mremoteng");

  const Data after = read_data();
  auto folder = [&](const std::string& key) -> const Entry* {
    for (const Entry& e : after.entries)
      if (e.source_key == key && e.kind == EntryKind::Folder) return &e;
    return nullptr;
  };
  ASSERT_NE(folder("putty:root"), nullptr);
  ASSERT_NE(folder("mrng:root"), nullptr);
  ASSERT_NE(folder("mrng:group:production"), nullptr);
  EXPECT_EQ(folder("mrng:group:production\x1fréseau & sécurité")->name, "Réseau & Sécurité");
  const auto sessions = std::count_if(after.entries.begin(), after.entries.end(),
                                      [](const Entry& e) { return e.kind != EntryKind::Folder; });
  EXPECT_EQ(sessions, 4 + 10);
  // The tree shows the last import's folder open and selected.
  shoot_when([&](const Screenshot& s) { return brightness(s, beside()) > home_level * 0.9; }, "the tree",
             "import_arbre.png");
}

}  // namespace
