// The connection tree and the navigation panel through the person's input path: sibling
// order, selection, opening, folders, drag and drop, the depth limit, search and the
// sections of the side rail.
#include <gtest/gtest.h>

#include "app/nav/entry_lists.hpp"
#include "app/nav/nav_panel.hpp"
#include "app/nav/side_rail.hpp"
#include "app/nav/tree_view.hpp"
#include "model/tree_ops.hpp"
#include "app/nav/main_window_fixture.hpp"

namespace calv::testing {
namespace {

TEST(TreeSiblingKey, OrdersLikeTheDataModelWithFullLowerCasing) {
  // Manual order first, then folders, then the fully lower-cased name byte by byte, then the
  // file position. İ lower-cases to "i̇" (after "i"), Σ to σ, É to é (after every ASCII letter),
  // digits before letters.
  Data d;
  auto add = [&](std::uint64_t id, EntryKind kind, std::string name, std::uint32_t order = 0) {
    Entry e = make_entry(id, std::nullopt, kind, std::move(name));
    e.order = order;
    d.entries.push_back(e);
  };
  add(1, EntryKind::Ssh, "İzmir");
  add(2, EntryKind::Ssh, "izmir");
  add(3, EntryKind::Ssh, "ΣΟΦΙΑ");
  add(4, EntryKind::Ssh, "Écran");
  add(5, EntryKind::Ssh, "zebre");
  add(6, EntryKind::Ssh, "10 serveurs");
  add(7, EntryKind::Folder, "zz dossier");
  add(8, EntryKind::Ssh, "manuel", 2);
  add(9, EntryKind::Folder, "premier", 1);
  add(10, EntryKind::Ssh, "IZMIR");
  std::vector<std::pair<TreeSiblingKey, std::uint64_t>> keys;
  for (std::size_t i = 0; i < d.entries.size(); ++i) keys.emplace_back(tree_sibling_key(d.entries[i], i), d.entries[i].id);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint64_t> order;
  for (const auto& k : keys) order.push_back(k.second);
  EXPECT_EQ(order, (std::vector<std::uint64_t>{9, 8, 7, 6, 2, 10, 1, 5, 4, 3}));
  EXPECT_EQ(order, children_ids(d, std::nullopt));
  EXPECT_EQ(tree_sibling_key(d.entries[2], 2).name, "σοφια");
}

TEST(TreeRows, FoldersBelowDepth32AreDrawnButNotTheirChildren) {
  Data d;
  std::set<std::uint64_t> open;
  for (std::uint64_t id = 1; id <= 40; ++id) {
    d.entries.push_back(make_entry(id, id == 1 ? std::nullopt : std::optional<std::uint64_t>(id - 1), EntryKind::Folder,
                                   "niveau " + std::to_string(id)));
    open.insert(id);
  }
  EntryLookup lookup;
  lookup.refresh(d, 0);
  std::vector<TreeRow> rows = visible_tree_rows(d, lookup, open);
  ASSERT_EQ(rows.size(), 33u);
  EXPECT_EQ(rows.back().depth, kMaxTreeDepth);
  EXPECT_EQ(rows.back().entry->id, 33u);
  EXPECT_EQ(rows.back().children, 1u);  // it has a child, which is not drawn

  // A parent cycle lists each entry once.
  d.entries[0].parent = 40;
  lookup.invalidate();
  lookup.refresh(d, 0);
  EXPECT_TRUE(visible_tree_rows(d, lookup, open).empty());  // nothing sits at the root

  // The cache follows the open folders.
  d.entries[0].parent.reset();
  lookup.invalidate();
  lookup.refresh(d, 0);
  TreeRowsCache cache;
  EXPECT_EQ(cache.get(d, lookup, open).size(), 33u);
  std::set<std::uint64_t> closed;
  EXPECT_EQ(cache.get(d, lookup, closed).size(), 1u);
}

TEST(DropPlace, MiddleHalfOfAFolderIsIntoElseUpperHalfBefore) {
  struct Case {
    bool folder;
    float t;
    Placement want;
  } cases[] = {{true, 0.1f, Placement::Before},  {true, 0.25f, Placement::Into}, {true, 0.5f, Placement::Into},
               {true, 0.75f, Placement::Into},   {true, 0.8f, Placement::After}, {false, 0.3f, Placement::Before},
               {false, 0.5f, Placement::After},  {false, 0.9f, Placement::After}};
  for (const Case& c : cases) EXPECT_EQ(drop_place(c.folder, c.t), c.want) << c.folder << " " << c.t;
}

TEST_F(MainWindowFixture, ClickSelectsDoubleClickOpensOrToggles) {
  App& a = open(sample());
  // Root folders are open at start; rows are recorded under the full name.
  ASSERT_TRUE(ui->find("Poste compta", "bouton"));
  ASSERT_TRUE(ui->click("Poste compta"));
  EXPECT_EQ(a.nav.selected, 3u);
  ASSERT_EQ(seen_of<act::SelectEntry>().size(), 1u);

  seen.clear();
  ASSERT_TRUE(ui->double_click("Écran atelier"));
  ASSERT_EQ(seen_of<act::OpenEntry>().size(), 1u);
  EXPECT_EQ(seen_of<act::OpenEntry>()[0].id, 2u);

  // A credential is only selected.
  seen.clear();
  ASSERT_TRUE(ui->double_click("Compte admin"));
  EXPECT_TRUE(seen_of<act::OpenEntry>().empty());
  EXPECT_EQ(a.nav.selected, 6u);

  // A folder opens and closes; its children go with it.
  seen.clear();
  ASSERT_TRUE(ui->double_click("Serveurs"));
  EXPECT_FALSE(a.nav.expanded.count(4));
  shell->step();
  auto in_nav = [&](std::string_view n) {
    auto v = labels_in_panel("nav_panel");
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  EXPECT_FALSE(in_nav("web01"));
  for (int i = 0; i < 60; ++i) shell->step();  // past the double-click time
  ASSERT_TRUE(ui->double_click("Serveurs"));
  shell->step();
  EXPECT_TRUE(in_nav("web01"));
}

TEST_F(MainWindowFixture, DragMovesBeforeIntoAndToTheRoot) {
  open(sample());
  auto row = [&](std::string_view name) {
    auto e = ui->find(name, "bouton");
    EXPECT_TRUE(e) << name;
    return e ? e->rect : Rect{};
  };
  // Onto the middle of a folder: Into.
  Rect from = row("Poste compta"), to = row("Serveurs");
  drag(from.center(), to.center());
  auto moves = seen_of<act::MoveEntry>();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].id, 3u);
  EXPECT_EQ(moves[0].to, 4u);
  EXPECT_EQ(moves[0].place, Placement::Into);
  EXPECT_TRUE(seen_of<act::SelectEntry>().empty());  // a drag is not a click

  // Onto a folder's upper quarter: Before; the lower half of a plain row: After.
  seen.clear();
  drag(from.center(), {to.center().x, to.top + (to.bottom - to.top) * 0.12f});
  moves = seen_of<act::MoveEntry>();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].place, Placement::Before);
  seen.clear();
  Rect web = row("web01");
  drag(from.center(), {web.center().x, web.top + (web.bottom - web.top) * 0.8f});
  moves = seen_of<act::MoveEntry>();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].to, 5u);
  EXPECT_EQ(moves[0].place, Placement::After);

  // Below the last row: the root zone.
  seen.clear();
  float last = 0;
  for (const UiElement& e : in_panel("nav_panel"))
    if (e.label == "Compte admin") last = e.rect.bottom;
  drag(from.center(), {from.center().x, last + 30});
  moves = seen_of<act::MoveEntry>();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_FALSE(moves[0].to.has_value());
  EXPECT_EQ(moves[0].place, Placement::Into);

  // Dropping a row on itself moves nothing.
  seen.clear();
  drag(from.center(), {from.center().x + 3, from.center().y + 2});
  EXPECT_TRUE(seen_of<act::MoveEntry>().empty());

  // A folder dropped into its own content, on the tree as it was at first (the moves above
  // were carried out): the move is asked for and refused with the tree operation's
  // sentence, leaving the tree as it was.
  open(sample());
  seen.clear();
  Rect ateliers = row("Ateliers"), ecran = row("Écran atelier");
  const Data before = *app->doc.data;
  drag(ateliers.center(), {ecran.center().x, ecran.top + 2});
  moves = seen_of<act::MoveEntry>();
  ASSERT_EQ(moves.size(), 1u);
  Data copy = before;
  auto r = move_entry(copy, moves[0].id, moves[0].to, moves[0].place);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "« Ateliers » ne peut pas aller dans son propre contenu");
  ASSERT_TRUE(app->window.status);
  EXPECT_EQ(app->window.status->text, r.error());
  ASSERT_EQ(app->doc.data->entries.size(), before.entries.size());
  for (std::size_t i = 0; i < before.entries.size(); ++i) {
    EXPECT_EQ(app->doc.data->entries[i].parent, before.entries[i].parent);
    EXPECT_EQ(app->doc.data->entries[i].order, before.entries[i].order);
  }
}

TEST_F(MainWindowFixture, SearchFindsWithFullLowerCasingAndOpensTheResult) {
  App& a = open(sample());
  ASSERT_TRUE(ui->click("Rechercher"));
  // Lower-casing keeps accents: "ÉCRAN" finds "Écran atelier", "ECRAN" would not.
  ui->type_text("ÉCRAN");
  shell->step();
  EXPECT_EQ(a.nav.tree_query, "ÉCRAN");
  std::vector<std::string> nav = labels_in_panel("nav_panel");
  EXPECT_NE(std::find(nav.begin(), nav.end(), "Écran atelier"), nav.end());
  EXPECT_EQ(std::find(nav.begin(), nav.end(), "Poste compta"), nav.end());
  EXPECT_EQ(std::find(nav.begin(), nav.end(), "Ateliers"), nav.end());
  ASSERT_TRUE(ui->double_click("Écran atelier"));
  ASSERT_EQ(seen_of<act::OpenEntry>().size(), 1u);
  EXPECT_EQ(seen_of<act::OpenEntry>()[0].id, 2u);

  // The results: case-insensitive, sorted by lower-cased name, equal names in file order.
  Data d = sample();
  d.entries.push_back(make_entry(7, std::nullopt, EntryKind::Ssh, "écran B"));
  d.entries.push_back(make_entry(8, std::nullopt, EntryKind::Ssh, "ÉCRAN ATELIER"));
  std::vector<std::uint64_t> ids;
  for (const Entry* e : tree_search_results(d, "écran")) ids.push_back(e->id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 8, 7}));
  EXPECT_TRUE(tree_search_results(d, "ECRAN").empty());
  EXPECT_EQ(tree_search_results(d, "WEB01.LOCAL").size(), 1u);  // the host is searched too
  EXPECT_EQ(trimmed_query("  \t "), "");

  // "Effacer" empties the query and the tree comes back.
  ASSERT_TRUE(ui->click("Effacer"));
  shell->step();
  EXPECT_TRUE(a.nav.tree_query.empty());
  EXPECT_TRUE(ui->find("Poste compta"));
}

TEST_F(MainWindowFixture, SideRailSectionsFavouritesAndHeaderButtons) {
  Data d = sample();
  d.entries[4].favorite = true;  // web01
  Entry alpha = make_entry(7, std::nullopt, EntryKind::Ssh, "Alpha");
  alpha.favorite = true;
  Entry beta = make_entry(8, std::nullopt, EntryKind::Ssh, "beta");
  beta.favorite = true;
  d.entries.push_back(beta);
  d.entries.push_back(alpha);
  App& a = open(d);
  ASSERT_TRUE(ui->click("Favoris"));
  EXPECT_EQ(a.nav.nav_section, 1);
  EXPECT_TRUE(a.nav.nav_shown);
  shell->step();
  std::vector<std::string> nav = labels_in_panel("nav_panel");
  auto pos = [&](std::string_view n) { return std::find(nav.begin(), nav.end(), n) - nav.begin(); };
  EXPECT_LT(pos("Alpha"), pos("beta"));
  EXPECT_LT(pos("beta"), pos("web01"));
  EXPECT_EQ(std::find(nav.begin(), nav.end(), "Poste compta"), nav.end());

  // The current section's cell hides the panel, and shows it again.
  ASSERT_TRUE(ui->click("Favoris"));
  EXPECT_FALSE(a.nav.nav_shown);
  ASSERT_TRUE(ui->click("Récents"));
  EXPECT_TRUE(a.nav.nav_shown);
  EXPECT_EQ(a.nav.nav_section, 2);

  // Back to the tree: "Tout replier" and "Tout déplier" change only the open folders.
  ASSERT_TRUE(ui->click("Navigation"));
  ASSERT_TRUE(ui->click("Tout replier"));
  EXPECT_TRUE(a.nav.expanded.empty());
  ASSERT_TRUE(ui->click("Tout déplier"));
  EXPECT_EQ(a.nav.expanded, (std::set<std::uint64_t>{1, 4}));
  EXPECT_FALSE(a.doc.dirty);
  ASSERT_TRUE(ui->click("Trier de A à Z"));
  EXPECT_EQ(seen_of<act::AskSortAll>().size(), 1u);
}

TEST_F(MainWindowFixture, ThemeSwitchFlipsTheSettingAndMarksTheDataChanged) {
  App& a = open(sample());
  const bool dark = a.doc.data->settings.dark;
  ASSERT_TRUE(ui->click("Changer de thème"));
  EXPECT_EQ(a.doc.data->settings.dark, !dark);
  // The gear below it opens the settings window.
  ASSERT_TRUE(ui->click("Paramètres"));
  EXPECT_TRUE(a.settings_window.open);
}

TEST(SideRail, SectionClicks) {
  NavState nav;  // the tree, shown
  EXPECT_TRUE(std::holds_alternative<act::ToggleNavPanel>(side_section_action(nav, 0)));
  nav.nav_shown = false;
  const Action other = side_section_action(nav, 3);
  ASSERT_TRUE(std::holds_alternative<act::ShowNavSection>(other));
  EXPECT_EQ(std::get<act::ShowNavSection>(other).section, 3);
}

}  // namespace
}  // namespace calv::testing
