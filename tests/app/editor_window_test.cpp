// Creating and moving entries in the real program under a private Xvfb, driven from outside
// with xdotool as a person would: an SSH entry made from the File menu, its fields clicked
// and typed; the editor of every kind photographed in both themes (kept in the build
// folder); an entry moved into a folder from the tree's context menu. Widgets are found in
// screenshots: a popup by what changed when it opened, menu rows by their text, kind rows by
// their icon's colour, the form's fields by their frame colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "app/dialogs/entry_editor.hpp"
#include "model/helpers.hpp"
#include "store/store.hpp"
#include "support/program_window.hpp"
#include "support/screen_pixels.hpp"
#include "support/screenshot.hpp"
#include "theme/kind_icons.hpp"
#include "theme/look.hpp"
#include "theme/palette.hpp"

using namespace std::chrono_literals;
using namespace calv;
using namespace calv::testing;

namespace {

using Rect = calv::testing::Rect;

Rgb rgb(Rgba c) { return Rgb{c.r, c.g, c.b}; }

// The colour of a kind's icon in the menus and the tree (a folder's front face).
Rgb icon_colour(EntryKind k) {
  if (k == EntryKind::Folder) return rgb(folder_front_colour);
  return rgb(kind_icon_style(static_cast<std::uint8_t>(k))->color);
}

std::string described(const std::vector<Rect>& rects) {
  std::string out;
  for (const Rect& r : rects)
    out += " [" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) + "]";
  return out;
}

// One field of the form: where its frame lies on the screen.
using Field = Rect;

struct EditorWindow : ProgramWindow {
  Window w;
  bool dark = true;

  void SetUp() override { start_display("editorwin"); }

  Palette colours() const { return dark ? dark_palette() : light_palette(); }

  void start_on(const Data& d) {
    dark = d.settings.dark;
    write_data(d);
    start_app();
    w = focus_window();
    ASSERT_GT(w.r.w, 900) << w.id;
    // The first frames are drawn: the header holds its words.
    ASSERT_TRUE(wait_until([&] { return header_words(grab()).size() >= 4; }, 60s)) << kept("debut");
    home_level = brightness(steady(), beside());
  }
  // Keeps the screen as `name`.png in the build folder; the text names it for a failure.
  std::string kept(const std::string& name) {
    shoot("editeur_echec_" + name + ".png");
    return "screen kept as editeur_echec_" + name + ".png";
  }
  void pointer(int sx, int sy, const std::string& then = "") {
    x("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " " + then);
  }
  void click(int sx, int sy, int button = 1) { pointer(sx, sy, "click " + std::to_string(button)); }
  void type(const std::string& text) { x("xdotool type --delay 40 '" + text + "'"); }
  void key(const std::string& k) { x("xdotool key " + k); }

  // The words and buttons of the ribbon's header, left to right: the name with its logo,
  // "Fichier", the tabs.
  std::vector<Rect> header_words(const Screenshot& shot) {
    const Rect band{w.r.x, w.r.y, w.r.w / 2, 34};
    return ink_columns(shot, band, pixel(shot, w.r.x + 2, w.r.y + 2), 10);
  }

  // The rows of text of the menu at `menu`.
  std::vector<Rect> menu_rows(const Rect& menu) {
    const Screenshot shot = grab();
    const Rect inner = shrink(menu, 4);
    return ink_rows(shot, inner, dominant(shot, inner));
  }

  // File → "Nouvelle entrée" → the row of `kind`, found by its icon's colour.
  void new_entry_from_file_menu(EntryKind kind) {
    const std::vector<Rect> words = header_words(grab());
    ASSERT_GE(words.size(), 3u) << kept("entete");
    const Rect file = words[1];
    const Rect below{w.r.x, file.y + file.h - 4, w.r.w, w.r.h - file.h};
    const Rect menu = open_by_click(file.cx(), file.cy(), below, 150, 120, 1, true);
    ASSERT_FALSE(menu.empty()) << "the File menu did not open; " << kept("menu_fichier");
    const std::vector<Rect> rows = menu_rows(menu);
    ASSERT_GE(rows.size(), 5u) << kept("menu_fichier");
    const Rect right{menu.right() + 2, w.r.y, w.r.right() - menu.right() - 2, w.r.h};
    const Rect kinds = open_by_click(menu.x + menu.w / 3, rows[0].cy(), right, 150, 200, 1, false);
    ASSERT_FALSE(kinds.empty()) << "\"Nouvelle entrée\" opened no kind menu; " << kept("menu_types");
    // The kind's row: the one holding most pixels of its icon's colour.
    const Screenshot shot = grab();
    const std::vector<Rect> kind_rows = menu_rows(kinds);
    ASSERT_EQ(kind_rows.size(), std::size_t(kEntryKindCount)) << kept("menu_types");
    const Rect* row = nullptr;
    int best = 0;
    for (const Rect& r : kind_rows)
      if (const int n = count_near(shot, r, icon_colour(kind), 5); n > best) {
        best = n;
        row = &r;
      }
    ASSERT_TRUE(row && best > 40) << "no row with the icon of kind " << int(kind) << "; " << kept("menu_types");
    click(kinds.cx(), row->cy());
  }

  // A strip at the window's right edge, beside any dialog: the backdrop darkens it while a
  // dialog is open.
  Rect beside() const { return Rect{w.r.right() - 120, w.r.y + 200, 100, 400}; }
  double home_level = 0, dimmed_level = 0;

  // Waits until the editor's card stands still; its place. The card is the one area of the
  // dialogs' surface colour once the backdrop darkens the rest.
  Rect editor_card() {
    const Rgb surface = rgb(colours().surface);
    Rect card, last;
    int still = 0;
    wait_until(
        [&] {
          loop_round(2);
          const Screenshot shot = grab();
          card = runs_box(shot, w.r, surface, 40);
          still = card.w == last.w && card.h == last.h && card.x == last.x && card.y == last.y ? still + 1 : 0;
          last = card;
          dimmed_level = brightness(shot, beside());
          const bool dimmed = dimmed_level < home_level * 0.75;
          const bool filled = count_near(shot, card, surface) > card.w * card.h / 2;
          return dimmed && filled && card.w > 400 && card.w < w.r.w * 2 / 3 && card.h > 200 && still >= 2;
        },
        30s);
    return card.w > 400 && card.w < w.r.w * 2 / 3 && card.h > 200 ? card : Rect{};
  }
  // The backdrop is gone: the window beside the dialog is as bright as before it opened.
  bool editor_gone() { return brightness(grab(), beside()) > (home_level + dimmed_level) / 2; }
  // What a click or a key changed, drawn.
  Screenshot steady() { return settled(); }

  // The fields of the form visible in `card`, top to bottom: the frames of the text-field
  // colour, all of which start at the form's second column.
  std::vector<Field> fields(const Rect& card) {
    const Screenshot shot = grab();
    const Rgb frame = rgb(make_look(dark).extreme_bg);
    int left = card.right();
    each_pixel(shot, Rect{card.x, card.y, card.w, card.h}, [&](int x, int y, const std::uint8_t* p) {
      if (x >= left || !near_colour(p, frame, 4)) return;
      int run = 0;
      while (x + run < card.right() && near_colour(shot.at(x + run, y), frame, 4)) ++run;
      if (run >= 80) left = x;
    });
    std::vector<Field> out;
    if (left >= card.right()) return out;
    const int scan = left + 3;
    for (auto [top, bottom] : spans(card.y, card.bottom(), 2, [&](int y) { return near_colour(shot.at(scan, y), frame, 4); })) {
      if (bottom - top < 10) continue;
      // The width along a row near the top, above any text, from the scan line.
      int run = 0;
      while (scan + run < card.right() && near_colour(shot.at(scan + run, top + 1), frame, 4)) ++run;
      out.push_back(Field{left, top, run + 3, bottom - top});
    }
    return out;
  }

  // The side rail and the navigation column, below the ribbon.
  Rect tree_area() const { return Rect{w.r.x, w.r.y + 130, w.r.w / 4, w.r.h - 180}; }

  // The accent button of the card's footer ("Enregistrer").
  Rect save_button(const Rect& card) {
    const Rect footer{card.x, card.bottom() - card.h / 6, card.w, card.h / 6};
    return colour_box(grab(), footer, rgb(colours().accent), 200);
  }
};

Entry folder(std::uint64_t id, std::string name, std::optional<std::uint64_t> parent = std::nullopt) {
  Entry e;
  e.id = id;
  e.kind = EntryKind::Folder;
  e.name = std::move(name);
  e.parent = parent;
  return e;
}

const Entry* named(const Data& d, const std::string& name) {
  for (const Entry& e : d.entries)
    if (e.name == name) return &e;
  return nullptr;
}

std::string file_word(EntryKind k) {
  std::string s(kind_icon_style(static_cast<std::uint8_t>(k))->name);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// File → "Nouvelle entrée" → "Terminal SSH"; the name, host, port and user clicked and typed;
// "Enregistrer": the entry shows in the tree and is in the saved file.
TEST_F(EditorWindow, NewSshEntryFromTheFileMenuIsSavedWithItsTypedFields) {
  Data d;
  d.entries.push_back(folder(1, "Archives"));
  d.next_id = 2;
  d.settings.dark = true;
  start_on(d);
  const Rect nav = tree_area();
  ASSERT_TRUE(colour_box(grab(), nav, icon_colour(EntryKind::Ssh)).empty()) << "an SSH icon in the tree before";

  new_entry_from_file_menu(EntryKind::Ssh);
  if (HasFatalFailure()) return;
  Rect card = editor_card();
  ASSERT_FALSE(card.empty()) << "the editor did not open; " << kept("ssh_editeur");
  std::vector<Field> f = fields(card);
  // Type, Nom, Dossier, Hôte, Port, and more below.
  ASSERT_GE(f.size(), 6u) << kept("ssh_champs") << described(f);
  const Field name = f[1], host = f[3], port = f[4];
  EXPECT_LT(port.w * 2, host.w) << "the fifth field is not the narrow port field; " << kept("ssh_champs");

  click(name.x + 40, name.cy());
  type("Routeur de test");
  click(host.x + 40, host.cy());
  type("10.0.0.7");
  // The port is a number field: a double click types into it, its number selected.
  pointer(port.x + 30, port.cy(), "click --repeat 2 --delay 80 1");
  type("2222");
  key("Return");

  // The user's field lies further down: the form scrolls under the wheel. The password
  // field (the only one 260 points wide next to 340-point text fields) comes two rows
  // after it.
  pointer(card.x + 30, card.cy(), "click --repeat 12 --delay 30 5");
  // Every wheel step taken and drawn before the fields are measured: a picture taken while
  // the form still scrolls puts the click on another field.
  settled();
  const Field* user = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        f = fields(card);
        for (std::size_t i = 2; i < f.size(); ++i) {
          const double ratio = double(f[i].w) / name.w;
          if (ratio > 0.70 && ratio < 0.82 && std::abs(f[i - 1].w - name.w) <= 3 && std::abs(f[i - 2].w - name.w) <= 3) {
            user = &f[i - 2];
            return true;
          }
        }
        return false;
      },
      20s))
      << "no user and password fields after scrolling; " << kept("ssh_defile") << described(f);
  click(user->x + 40, user->cy());
  type("admin");
  shoot("editeur_ssh_rempli.png");

  const Rect save = save_button(card);
  ASSERT_FALSE(save.empty()) << kept("ssh_enregistrer");
  click(save.cx(), save.cy());
  ASSERT_TRUE(wait_until([&] { return editor_gone(); }, 30s)) << "the editor stayed open; " << kept("ssh_reste");
  // The new entry is selected in the tree, with its kind's icon.
  EXPECT_TRUE(wait_until([&] { return !colour_box(grab(), nav, icon_colour(EntryKind::Ssh)).empty(); }, 20s))
      << kept("ssh_arbre");
  shoot("editeur_ssh_arbre.png");

  EXPECT_EQ(stop_app(), 0);
  const Data after = read_data();
  const Entry* made = named(after, "Routeur de test");
  ASSERT_NE(made, nullptr) << "the saved file has no such entry";
  EXPECT_EQ(made->kind, EntryKind::Ssh);
  EXPECT_EQ(made->host, "10.0.0.7");
  EXPECT_EQ(made->port, 2222);
  EXPECT_EQ(made->username, "admin");
  EXPECT_FALSE(made->parent);
  EXPECT_GE(made->id, 2u);
}

// The editor of each kind, opened from the File menu, in the dark and the light theme:
// kept as editeur_<kind>_<theme>.png in the build folder, its header in the kind's colour.
// One test a theme, so that the two run side by side.
class EveryKindsEditor : public EditorWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryKindsEditor, InTheTheme) {
  {
    const bool theme_dark = GetParam();
    const std::string theme = theme_dark ? "sombre" : "clair";
    SCOPED_TRACE(theme);
    Data d;
    d.entries.push_back(folder(1, "Archives"));
    d.next_id = 2;
    d.settings.dark = theme_dark;
    start_on(d);
    if (HasFatalFailure()) return;
    for (int i = 0; i < kEntryKindCount; ++i) {
      const auto k = static_cast<EntryKind>(i);
      const std::string png = "editeur_" + file_word(k) + "_" + theme + ".png";
      SCOPED_TRACE(png);
      new_entry_from_file_menu(k);
      if (HasFatalFailure()) return;
      const Rect card = editor_card();
      ASSERT_FALSE(card.empty()) << "the editor did not open; " << kept(file_word(k) + "_" + theme);
      const Screenshot shot = shoot(png);
      // The header's icon tile: the kind's colour faded into the card.
      const Rect header{card.x, card.y, card.w / 3, card.h / 6};
      const Rgb tile = blend(rgb(kind_colour(k)), rgb(colours().surface), theme_dark ? 0.22 : 0.14);
      EXPECT_GT(count_near(shot, header, tile, 5), 600) << "no icon tile in the kind's colour";
      // Escape closes the editor without saving.
      key("Escape");
      ASSERT_TRUE(wait_until([&] { return editor_gone(); }, 30s)) << kept("echap_" + file_word(k));
      steady();
    }
    EXPECT_EQ(stop_app(), 0);
    EXPECT_EQ(read_data().entries.size(), 1u) << "a closed editor saved nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, EveryKindsEditor, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& t) { return t.param ? "Sombre" : "Clair"; });

// Right click on an entry of the tree, "Déplacer vers", the second folder offered (targets
// sorted by name, the entry's own folder left out): the entry is in that folder in the
// saved file.
TEST_F(EditorWindow, ContextMenuMovesAnEntryIntoAFolder) {
  Data d;
  d.entries.push_back(folder(1, "Beta"));
  d.entries.push_back(folder(2, "Alpha"));
  d.entries.push_back(folder(3, "Origine"));
  Entry e;
  e.id = 4;
  e.kind = EntryKind::Ssh;
  e.name = "Serveur mobile";
  e.host = "10.0.0.9";
  e.port = 22;
  e.parent = 3;
  d.entries.push_back(e);
  d.next_id = 5;
  d.settings.dark = true;
  d.ui.expanded = {3};
  start_on(d);
  if (HasFatalFailure()) return;

  // The entry's row, found by its kind's icon; a click selects it, then the pointer leaves.
  const Rect icon = colour_box(grab(), tree_area(), icon_colour(EntryKind::Ssh), 60);
  ASSERT_FALSE(icon.empty()) << "the entry is not in the tree; " << kept("arbre");
  click(icon.cx() + 40, icon.cy());
  pointer(w.r.x + 10, w.r.bottom() - 10);
  steady();

  const Rect after_pointer{icon.x, icon.y - 4, w.r.right() - icon.x, w.r.bottom() - icon.y + 4};
  const Rect menu = open_by_click(icon.cx() + 40, icon.cy(), after_pointer, 150, 150, 3, true);
  ASSERT_FALSE(menu.empty()) << "no context menu; " << kept("menu_contextuel");
  const std::vector<Rect> rows = menu_rows(menu);
  // "Ouvrir dans un onglet", "Modifier…", "Déplacer vers" (no "Monter" or "Descendre": the
  // entry is alone in its folder), then the rest.
  ASSERT_GE(rows.size(), 6u) << kept("menu_contextuel");
  const Rect right{menu.right() + 2, w.r.y, w.r.right() - menu.right() - 2, w.r.h};
  const Rect targets = open_by_click(menu.x + menu.w / 3, rows[2].cy(), right, 100, 40, 1, false);
  ASSERT_FALSE(targets.empty()) << "\"Déplacer vers\" opened nothing; " << kept("deplacer");
  // "Racine", then "Alpha" and "Beta" in name order; "Origine" holds the entry already.
  const std::vector<Rect> choices = menu_rows(targets);
  shoot("editeur_deplacer_vers.png");
  ASSERT_EQ(choices.size(), 3u) << kept("deplacer");
  // The menu ends with its last target: no more empty space below it than between rows.
  const int pitch = choices[2].y - choices[1].y;
  EXPECT_LT(targets.bottom() - choices[2].bottom(), pitch + 4) << "empty space under the targets";
  click(targets.x + targets.w / 3, choices[2].cy());
  steady();

  EXPECT_EQ(stop_app(), 0);
  const Data after = read_data();
  const Entry* moved = named(after, "Serveur mobile");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->parent, std::optional<std::uint64_t>(1)) << "not moved into \"Beta\"";
}

}  // namespace
