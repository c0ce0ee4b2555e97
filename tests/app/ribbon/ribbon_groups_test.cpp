// The ribbon's tiles: which are enabled for each selection and state, the names they are
// registered under for the AI, the row's scroll arithmetic, and the tiles clicked in the App.
#include <gtest/gtest.h>

#include <map>

#include "app/app_fixture.hpp"
#include "app/ribbon/ribbon_groups.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

// Checks the ribbon at two levels. The first tests call ribbon_tiles with a RibbonView filled by
// hand, and the scroll functions with plain numbers, so they need no window. The RibbonApp tests
// run the whole App in a headless shell, click tiles by their registered names and read the App's
// state, and sometimes the saved file, to see the effect. There begin() has to come first, since
// it starts the App and creates the driver. The narrow-window test builds its own shell, because
// the arrows only matter when the row is wider than the window.
std::map<std::string, bool> enabled_of(const std::vector<RibbonTile>& tiles) {
  std::map<std::string, bool> m;
  for (const RibbonTile& t : tiles) m[t.label] = t.enabled;
  return m;
}

Entry entry_of(EntryKind kind, bool favourite = false) {
  Entry e;
  e.id = 7;
  e.kind = kind;
  e.favorite = favourite;
  return e;
}

// Each case lists the tiles that must be enabled; the tiles of `labels` it leaves out must be
// disabled. With a folder selected, "Ouvrir tout" is wanted enabled and "Ouvrir" disabled.
TEST(RibbonTiles, HomeTabEnableStatesFollowTheSelection) {
  const std::vector<std::string> labels = {"Nouvelle entrée", "Dossier",   "Ouvrir",       "Ouvrir tout",
                                           "Modifier",        "Dupliquer", "Favori",       "Supprimer",
                                           "Attribuer",       "Utilisateur", "Mot de passe", "Tester",
                                           "Tester tout"};
  struct Case {
    const char* name;
    std::optional<EntryKind> selected;
    std::vector<std::string> enabled;
  };
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, {"Nouvelle entrée", "Dossier", "Attribuer", "Tester tout"}},
      {"folder",
       EntryKind::Folder,
       {"Nouvelle entrée", "Dossier", "Ouvrir tout", "Modifier", "Favori", "Supprimer", "Attribuer", "Tester tout"}},
      {"credential",
       EntryKind::Credential,
       {"Nouvelle entrée", "Dossier", "Modifier", "Dupliquer", "Favori", "Supprimer", "Attribuer", "Utilisateur",
        "Mot de passe", "Tester tout"}},
      {"connection",
       EntryKind::Ssh,
       {"Nouvelle entrée", "Dossier", "Ouvrir", "Modifier", "Dupliquer", "Favori", "Supprimer", "Attribuer",
        "Utilisateur", "Mot de passe", "Tester", "Tester tout"}},
  };
  for (const Case& c : cases) {
    // With nothing selected the entry is still built, as an Ssh one, but the view gets a null
    // pointer and its kind plays no part. The entry has to outlive the ribbon_tiles call, since
    // the view only points to it.
    Entry e = entry_of(c.selected.value_or(EntryKind::Ssh));
    RibbonView v;
    v.selected = c.selected ? &e : nullptr;
    auto tiles = ribbon_tiles(0, v);
    auto en = enabled_of(tiles);
    // An equal count here, together with at() below, which throws on a missing label, shows that
    // the tab holds exactly these labels. A new tile on the Home tab therefore has to be added to
    // `labels`.
    ASSERT_EQ(en.size(), labels.size()) << c.name;
    for (const std::string& l : labels) {
      bool want = std::find(c.enabled.begin(), c.enabled.end(), l) != c.enabled.end();
      EXPECT_EQ(en.at(l), want) << c.name << ": " << l;
    }
  }
}

TEST(RibbonTiles, FavouriteShowsTheFilledStar) {
  Entry fav = entry_of(EntryKind::Rdp, true), plain = entry_of(EntryKind::Rdp, false);
  RibbonView v;
  v.selected = &fav;
  // Captures the view by reference, so each call sees the entry selected at that moment. An empty
  // string means that no "Favori" tile was found, which fails both comparisons.
  auto star_of = [&] {
    for (const RibbonTile& t : ribbon_tiles(0, v))
      if (t.label == "Favori") return t.glyph;
    return std::string();
  };
  EXPECT_EQ(star_of(), "★");
  v.selected = &plain;
  EXPECT_EQ(star_of(), "\xEE\x91\xAA");  // the outline star of the icon font, U+E46A
}

TEST(RibbonTiles, ViewAndToolsTabsFollowTheirState) {
  RibbonView v;  // no session, no mosaic, dark theme, no master password
  auto en = enabled_of(ribbon_tiles(1, v));
  for (const char* l : {"Mosaïque", "Côte à côte", "Grille", "Session", "Une seule", "Sombre"})
    EXPECT_FALSE(en.at(l)) << l;
  for (const char* l : {"Espaces", "Fenêtre", "Clair", "Barres", "Tout déplier", "Journal"}) EXPECT_TRUE(en.at(l)) << l;
  // The same view is changed step by step: what is set here still holds for the checks further
  // down.
  v.sessions_open = true;
  v.dark = false;
  en = enabled_of(ribbon_tiles(1, v));
  EXPECT_TRUE(en.at("Mosaïque") && en.at("Côte à côte") && en.at("Grille") && en.at("Session") && en.at("Sombre"));
  // Both have to be disabled: the `or` makes one enabled tile enough to fail.
  EXPECT_FALSE(en.at("Une seule") || en.at("Clair"));
  v.mosaic_active = true;
  EXPECT_TRUE(enabled_of(ribbon_tiles(1, v)).at("Une seule"));
  EXPECT_FALSE(enabled_of(ribbon_tiles(2, v)).at("Verrouiller"));
  v.vault_key = true;
  EXPECT_TRUE(enabled_of(ribbon_tiles(2, v)).at("Verrouiller"));
}

// A tile's second name may stay while its label changes: "Épurer" turns into "Tout afficher" but
// both are registered as "Épurer l'interface". The video tile changes both, so a caller has to use
// the name of the current state.
TEST(RibbonTiles, LabelsAndSecondNamesFollowTheState) {
  struct Case {
    std::uint8_t tab;
    std::function<void(RibbonView&)> set;
    std::string label;
    // The second name expected, or nullopt for a tile that has none. A second name equal to the
    // label, as for "À propos", is not the same as nullopt.
    std::optional<std::string> registered;
  };
  const std::vector<Case> cases = {
      {0, [](RibbonView&) {}, "Dossier", "Nouveau dossier"},
      {0, [](RibbonView&) {}, "Attribuer", "Attribuer des identifiants"},
      {0, [](RibbonView&) {}, "Utilisateur", "Copier l'utilisateur"},
      {1, [](RibbonView&) {}, "Fenêtre", std::nullopt},
      {1, [](RibbonView& v) { v.window_fullscreen = true; }, "Quitter (fenêtre)", std::nullopt},
      {1, [](RibbonView&) {}, "Épurer", "Épurer l'interface"},
      {1, [](RibbonView& v) { v.declutter_active = true; }, "Tout afficher", "Épurer l'interface"},
      {1, [](RibbonView& v) { v.nav_visible = true; }, "Masquer nav.", std::nullopt},
      {1, [](RibbonView& v) { v.nav_visible = false; }, "Navigation", std::nullopt},
      {1, [](RibbonView&) {}, "Une seule", "Quitter la mosaïque"},
      {1, [](RibbonView&) {}, "Tableau de bord", std::nullopt},
      {1, [](RibbonView&) {}, "Vidéo de la fenêtre", "Vidéo de la fenêtre"},
      {1, [](RibbonView& v) { v.window_video = true; }, "Arrêter la vidéo", "Arrêter la vidéo de la fenêtre"},
      {2, [](RibbonView&) {}, "Générateur", "Générateur de mots de passe"},
      {2, [](RibbonView&) {}, "Pilotage IA", std::nullopt},
      {2, [](RibbonView& v) { v.ai_control_on = true; }, "Pilotage IA (actif)", std::nullopt},
      {3, [](RibbonView&) {}, "Raccourcis", "Raccourcis clavier"},
      {3, [](RibbonView&) {}, "À propos", "À propos"},
  };
  for (const Case& c : cases) {
    // A fresh view for each case, so that no state leaks from one into the next.
    RibbonView v;
    c.set(v);
    // Without this flag a label missing from the tab would pass unnoticed, as the loop would
    // compare nothing.
    bool found = false;
    for (const RibbonTile& t : ribbon_tiles(c.tab, v)) {
      if (t.label != c.label) continue;
      found = true;
      EXPECT_EQ(t.registered_as, c.registered) << c.label;
    }
    EXPECT_TRUE(found) << c.label;
  }
}

// An arrow shows only when there is something left to scroll on its side, with a small margin at
// the ends. Out of 500, a position of 0.8 still counts as the start and 1.5 no longer does, while
// 499.5 already counts as the end.
TEST(RibbonRow, ArrowsAndStep) {
  struct Case {
    float x;
    bool left, right;
  };
  for (const Case& c : std::vector<Case>{{0, false, true}, {499.5f, true, false}, {1.5f, true, true}, {0.8f, false, true}}) {
    RibbonArrows a = ribbon_arrows(c.x, 500);
    EXPECT_EQ(a.left, c.left) << c.x;
    EXPECT_EQ(a.right, c.right) << c.x;
  }
  // A row that fits has a maximum scroll of 0 and shows neither arrow.
  RibbonArrows none = ribbon_arrows(0, 0);
  EXPECT_FALSE(none.left || none.right);
  // The step is 0.7 of the visible width but at least 120: a width of 100 would give 70 and is
  // raised to 120, a width of 400 gives 280.
  EXPECT_FLOAT_EQ(ribbon_scroll_step(100), 120);
  EXPECT_FLOAT_EQ(ribbon_scroll_step(400), 280);
  EXPECT_FLOAT_EQ(ribbon_fade_factor(0, true), 1);
  EXPECT_FLOAT_EQ(ribbon_fade_factor(0, false), 0);
  EXPECT_GT(ribbon_fade_factor(43, false), ribbon_fade_factor(42, false));
}

struct RibbonApp : AppFixture {
  std::unique_ptr<UiDriver> ui;
  // Starts the App and draws two frames before the driver is made; `ui` is null until then, so a
  // test calls this before it clicks.
  App& begin() {
    App& a = start();
    shell->step();
    shell->step();
    ui = app_driver();
    return a;
  }
  void pause() {
    for (int i = 0; i < 60; ++i) shell->step();
  }
  // Elements of the ribbon only: the tree below may hold an entry of the same name.
  int count(const App& a, std::string_view label, std::string_view kind = {}) const {
    // Only the vertical position of an element's centre is compared, both edges included, so a
    // tile beyond the left or right edge is counted too. An empty `kind` matches every kind.
    const Rect r = a.ribbon.ribbon_rect;
    int n = 0;
    for (const auto& e : a.drawn.ui_elements)
      if (e.label == label && (kind.empty() || e.kind == kind) && e.rect.center().y >= r.top &&
          e.rect.center().y <= r.bottom)
        ++n;
    return n;
  }
};

TEST_F(RibbonApp, DisabledTilesAreListedAsZonesAndEnabledOnesTwice) {
  App& a = begin();
  // Nothing selected disables "Ouvrir"; the frame that follows registers the tiles again in that
  // state.
  a.nav.selected.reset();
  shell->step();
  EXPECT_EQ(count(a, "Ouvrir", "zone"), 1);
  EXPECT_EQ(count(a, "Ouvrir", "bouton"), 0);
  // The two registrations of one enabled tile: its second name here and its label on the next
  // line. "Tester tout" has the same name in both, hence its count of 2.
  EXPECT_EQ(count(a, "Nouveau dossier", "bouton"), 1);
  EXPECT_EQ(count(a, "Dossier", "bouton"), 1);
  EXPECT_EQ(count(a, "Tester tout", "bouton"), 2);
  for (const char* tab : {"Accueil", "Affichage", "Outils", "Aide"}) EXPECT_EQ(count(a, tab, "bouton"), 1) << tab;
  EXPECT_EQ(count(a, "Recherche rapide (Ctrl+K)", "bouton"), 1);
  EXPECT_EQ(count(a, "Réduire le ruban", "bouton"), 1);
  EXPECT_EQ(count(a, "Connexion rapide"), 1);
  EXPECT_EQ(count(a, "Verrouiller"), 0);  // no master password
}

TEST_F(RibbonApp, ThemeTreeAndNavigationTilesChangeTheirState) {
  App& a = begin();
  ASSERT_TRUE(ui->click("Affichage").has_value());
  EXPECT_EQ(a.nav.ribbon_tab, 1);
  // The starting theme is read, not assumed, and the tile of the other one is clicked, since the
  // tile of the current theme is disabled.
  const bool dark = a.doc.data->settings.dark;
  ASSERT_TRUE(ui->click(dark ? "Thème clair" : "Thème sombre").has_value());
  EXPECT_EQ(a.doc.data->settings.dark, !dark);
  settle_saves(a, *shell);
  ASSERT_TRUE(read_back(data_file()).has_value());  // marked changed: written by the housekeeping
  EXPECT_EQ(read_back(data_file())->settings.dark, !dark);
  shell->step();
  // The tile just clicked now stands for the current theme, so it is listed as a disabled zone.
  EXPECT_EQ(count(a, dark ? "Thème clair" : "Thème sombre", "zone"), 1);

  ASSERT_TRUE(ui->click("Tout replier").has_value());
  EXPECT_TRUE(a.nav.expanded.empty());
  ASSERT_TRUE(ui->click("Tout déplier").has_value());
  // The expected set comes from the document itself. Comparing whole sets also catches an id in
  // `expanded` that belongs to no folder.
  std::set<std::uint64_t> folders;
  for (const Entry& e : a.doc.data->entries)
    if (e.kind == EntryKind::Folder) folders.insert(e.id);
  EXPECT_EQ(a.nav.expanded, folders);

  const bool shown = a.nav.nav_shown;
  // Cleared by hand, so that the check below sees only what the navigation tile does: showing or
  // hiding the panel must not mark the document as changed.
  a.doc.dirty = false;
  ASSERT_TRUE(ui->click(shown ? "Masquer nav." : "Navigation").has_value());
  EXPECT_EQ(a.nav.nav_shown, !shown);
  EXPECT_FALSE(a.doc.dirty);

  ASSERT_TRUE(ui->click("Journal").has_value());
  EXPECT_TRUE(a.nav.log_tab_shown);
}

TEST_F(RibbonApp, BarsPopupStaysOpenForSeveralChangesAndClosesOnEscape) {
  App& a = begin();
  ASSERT_TRUE(ui->click("Affichage").has_value());
  ASSERT_TRUE(ui->click("Barres").has_value());
  shell->step();
  ASSERT_TRUE(ui->find("Onglets des sessions", "interrupteur").has_value());
  const bool tabs = a.doc.data->settings.show_tabs;
  ASSERT_TRUE(ui->click("Onglets des sessions", "interrupteur").has_value());
  EXPECT_EQ(a.doc.data->settings.show_tabs, !tabs);
  settle_saves(a, *shell);
  ASSERT_TRUE(read_back(data_file()).has_value());
  EXPECT_EQ(read_back(data_file())->settings.show_tabs, !tabs);
  shell->step();
  // Finding a second switch after the first was used shows that the popup is still open; it also
  // makes its absence after Escape meaningful.
  ASSERT_TRUE(ui->find("Barre d'état", "interrupteur").has_value());
  ui->press_key(Key::Escape);
  shell->step();
  EXPECT_FALSE(ui->find("Barre d'état", "interrupteur").has_value());
  // "Ruban réduit" collapses the ribbon: the group row and its popup go.
  ASSERT_TRUE(ui->click("Barres").has_value());
  shell->step();
  ASSERT_TRUE(ui->click("Ruban réduit", "interrupteur").has_value());
  EXPECT_TRUE(a.doc.data->settings.ribbon_collapsed);
  shell->step();
  shell->step();
  EXPECT_FALSE(ui->find("Barres").has_value());
  EXPECT_FALSE(ui->find("Ruban réduit", "interrupteur").has_value());
}

TEST_F(RibbonApp, ImportPopupSetsTheChosenSource) {
  App& a = begin();
  ASSERT_TRUE(ui->click("Outils").has_value());
  ASSERT_TRUE(ui->click("Importer").has_value());
  shell->step();
  ASSERT_TRUE(ui->click("mRemoteNG", "menu").has_value());
  EXPECT_EQ(a.dialogs.ext_import.source, 1);
  // The import dialog opened over the window; it closes before the ribbon is used again.
  shell->step();
  ASSERT_TRUE(ui->click("Fermer").has_value());
  shell->step();
  // The value `source` holds once the dialog is closed, distinct from the sources chosen here, 1
  // and 3.
  EXPECT_EQ(a.dialogs.ext_import.source, 255);
  ASSERT_TRUE(ui->click("Importer").has_value());
  shell->step();
  ASSERT_TRUE(ui->click("PuTTY", "menu").has_value());
  EXPECT_EQ(a.dialogs.ext_import.source, 3);
}

TEST_F(RibbonApp, CollapsedRibbonPeeksOnTabClicksAndClosesOnAnAction) {
  App& a = begin();
  // Set directly in the document, so the frames below are needed before the tiles disappear from
  // the element list.
  a.doc.data->settings.ribbon_collapsed = true;
  shell->step();
  shell->step();
  EXPECT_FALSE(ui->find("Tester tout").has_value());
  ASSERT_TRUE(ui->click("Outils").has_value());
  EXPECT_TRUE(a.ribbon.ribbon_peek);
  shell->step();
  EXPECT_TRUE(ui->find("Paramètres").has_value());
  pause();  // two quick clicks on one tab would be a double click
  // A second click on the tab already shown closes the peek, whereas the click on "Aide" further
  // down, a different tab, switches to it and keeps the peek open.
  ASSERT_TRUE(ui->click("Outils").has_value());
  EXPECT_FALSE(a.ribbon.ribbon_peek);
  pause();
  ASSERT_TRUE(ui->click("Outils").has_value());
  ASSERT_TRUE(ui->click("Aide").has_value());
  EXPECT_TRUE(a.ribbon.ribbon_peek);
  EXPECT_EQ(a.nav.ribbon_tab, 3);
  // A command that only sets a flag leaves the peek open; one that pushes an action ends it.
  shell->step();
  ASSERT_TRUE(ui->click("Raccourcis clavier").has_value());
  EXPECT_TRUE(a.dialogs.show_shortcuts);
  EXPECT_TRUE(a.ribbon.ribbon_peek);
  a.dialogs.show_shortcuts = false;  // the help window closed, the ribbon takes clicks again
  shell->step();
  ASSERT_TRUE(ui->click("Accueil").has_value());
  shell->step();
  // This tile pushes an action, so the peek ends, unlike with the shortcuts tile above.
  ASSERT_TRUE(ui->click("Tester tout").has_value());
  EXPECT_FALSE(a.ribbon.ribbon_peek);
  // A double click on a tab expands the ribbon for good.
  pause();
  ASSERT_TRUE(ui->double_click("Outils").has_value());
  // Both have to be off: the ribbon is expanded in the settings, and no peek remains from the
  // first of the two clicks.
  EXPECT_FALSE(a.doc.data->settings.ribbon_collapsed);
  EXPECT_FALSE(a.ribbon.ribbon_peek);
}

TEST_F(RibbonApp, QuickSearchButtonOpensAnEmptyPalette) {
  App& a = begin();
  // Leftovers of an earlier search, planted so that the checks below can tell a reset palette from
  // one that was merely opened.
  a.command_palette.palette_query = "ancienne";
  a.command_palette.palette_selection = 4;
  ASSERT_TRUE(ui->click("Recherche rapide (Ctrl+K)").has_value());
  EXPECT_TRUE(a.command_palette.palette_open);
  EXPECT_TRUE(a.command_palette.palette_query.empty());
  EXPECT_EQ(a.command_palette.palette_selection, 0u);
}

TEST_F(RibbonApp, StoredTabOfSevenOpensOnHomeAndTabChangeResetsTheScroll) {
  App& a = begin();
  // Outside the four tabs, numbered 0 to 3, so apply_ui_state falls back to 0.
  a.doc.data->ui.ribbon = 7;
  a.apply_ui_state();
  EXPECT_EQ(a.nav.ribbon_tab, 0);
  a.ribbon.ribbon_scroll = 50;
  // Names the tab the scroll offset belongs to. Setting both gives Home a position that must not
  // carry over to "Affichage".
  a.ribbon.ribbon_scroll_tab = 0;
  ASSERT_TRUE(ui->click("Affichage").has_value());
  shell->step();
  EXPECT_EQ(a.ribbon.ribbon_scroll_tab, 1);
  EXPECT_EQ(a.ribbon.ribbon_scroll, 0);  // a wide window: nothing to scroll
}

}  // namespace
}  // namespace calv::testing

namespace calv::testing {
namespace {

TEST_F(AppFixture, NarrowWindowScrollsTheRowWithTheArrows) {
  HeadlessOptions o;
  o.size = {600, 600};
  // Replaces the fixture's usual start, to get a window 600 wide. The shell owns the App; `app`
  // only borrows it.
  shell = std::make_unique<HeadlessShell>(o, [&](ShellCreateContext& cc) {
    auto a = std::make_unique<App>(cc, AppStart{}, env_for(folder(), clock));
    app = a.get();
    return a;
  });
  App& a = *app;
  for (int i = 0; i < 3; ++i) shell->step();
  // A precondition: with a narrower row there would be no arrow to click.
  ASSERT_GT(a.ribbon.ribbon_content_width, 600);
  EXPECT_EQ(a.ribbon.ribbon_scroll, 0);
  UiDriver ui(*shell, [&a]() -> const std::vector<UiElement>& { return a.drawn.ui_elements; });
  // The right arrow sits 14 points inside the row's right edge, at the row's middle.
  const Rect r = a.ribbon.ribbon_rect;
  const Vec2 right_arrow{r.right - 10 - 14, r.top + 4 + 26 + 2 + 40};
  ui.click_at(right_arrow);
  shell->step();
  // The visible row is the ribbon less 10 on each side. For a ribbon 600 wide that is 580, so a
  // click asks for 0.7 × 580 = 406. If the content were 900 wide, only 900 − 580 = 320 could be
  // scrolled, and the smaller number would win.
  const float w = r.right - r.left - 20;
  EXPECT_FLOAT_EQ(a.ribbon.ribbon_scroll, std::min(std::max(0.7f * w, 120.0f), a.ribbon.ribbon_content_width - w));
  // The tile under the arrow did not take the click.
  EXPECT_FALSE(a.dialogs.master.open);
  // Another tab starts from its beginning.
  ASSERT_TRUE(ui.click("Affichage").has_value());
  shell->step();
  EXPECT_EQ(a.ribbon.ribbon_scroll, 0);
}

// What a person types into the bar is what the App opens: an address ssh would read as one
// of its options is refused by the opening's checks, with nothing started.
TEST_F(RibbonApp, AnAddressTypedInTheBarIsTheOneTheAppOpens) {
  App& a = begin();
  // Set directly instead of through the selector, so that the typed text is taken as an SSH
  // address.
  a.nav.quick_kind = EntryKind::Ssh;
  shell->step();
  ASSERT_TRUE(ui->click("Connexion rapide").has_value());
  ui->type_text("-oProxyCommand=x");
  ui->press_key(Key::Enter);
  shell->step();
  EXPECT_EQ(a.nav.quick_input, "-oProxyCommand=x");
  // Stops the test when there is no status, since the lines below dereference it.
  ASSERT_TRUE(a.window.status);
  EXPECT_NE(a.window.status->text.find("Impossible d'ouvrir"), std::string::npos) << a.window.status->text;
  EXPECT_NE(a.window.status->text.find("Nom d'hôte vide ou invalide"), std::string::npos) << a.window.status->text;
  // The refusal has to come before any session is added, not just show a message.
  EXPECT_TRUE(a.sessions.sessions.empty());
}

}  // namespace
}  // namespace calv::testing
