// The command palette: the score and its folding, the order of the results, the selection
// keys, and the palette in the window (Ctrl+K, typing, Enter, Escape, a lock in between).
#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "app/palette/fuzzy.hpp"
#include "app/palette/palette_results.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

TEST(FuzzyScore, Table) {
  struct Case {
    const char* query;
    const char* text;
    std::optional<std::int32_t> score;
  };
  const std::vector<Case> cases = {
      {"ab", "xab", 6},          // the worked example
      {"ab", "xaxb", std::nullopt},  // 2, under the threshold of 6
      {"ab", "x ab", 12},        // 1 + 6, then 1 + 4, minus 4 / 8
      {"a", "abc", 7},           // the first character is worth 7
      {"", "anything", 0},
      {"   ", "anything", 0},
      {"x", "", std::nullopt},
      {"mo tr", "motr", *fuzzy_score("motr", "motr")},
      {"ba", "ab", std::nullopt},  // order counts
      {"é", "e", 7}, {"é", "è", 7}, {"é", "É", 7}, {"e", "ë", 7}, {"E", "ê", 7},
      {"ç", "C", 7}, {"ù", "u", 7},
      {"ñ", "n", std::nullopt}, {"n", "ñ", std::nullopt}, {"á", "a", std::nullopt},
      {"ñ", "Ñ", 7},                  // Latin-1 capitals lower-case
      {"σ", "Σ", 7},                  // beyond Latin-1 through the Unicode mapping
      {"ecran", "Plein écran de la session", *fuzzy_score("ecran", "Plein ecran de la session")},
  };
  for (const Case& c : cases) EXPECT_EQ(fuzzy_score(c.query, c.text), c.score) << c.query << " / " << c.text;
  // After a non-alphanumeric character (Unicode sense: é is a letter, so no bonus after it).
  EXPECT_EQ(fuzzy_score("b", "x-b"), 1 + 6);
  EXPECT_EQ(fuzzy_score("bb", "ébb"), 1 + 1 + 4);  // é is a letter: no separator bonus
}

TEST(FuzzyScore, NeverAboveItsBound) {
  // 7 for the first character, at most 1 + 4 + 6 for each further one.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"abc", "abc"}, {"a-b-c", "a-b-c"}, {"xyz", "x y z"}, {"rdp", "r.d.p serveur"}, {"ecran", "É c r a n"}};
  for (const auto& [q, t] : pairs) {
    auto s = fuzzy_score(q, t);
    ASSERT_TRUE(s.has_value()) << q;
    std::u32string fq = fold_search_query(q);
    EXPECT_LE(*s, 7 + 11 * static_cast<std::int32_t>(fq.size() - 1)) << q << " / " << t;
  }
}

Data palette_data() {
  Data d;
  auto add = [&](std::uint64_t id, EntryKind kind, std::string name, std::optional<std::int64_t> opened = {},
                 std::uint32_t count = 0) {
    Entry e;
    e.id = id;
    e.kind = kind;
    e.name = std::move(name);
    e.host = "h";
    e.last_opened = opened;
    e.open_count = count;
    d.entries.push_back(e);
  };
  add(1, EntryKind::Folder, "Dossier");
  add(2, EntryKind::Ssh, "Serveur jamais ouvert", std::nullopt, 9);
  add(3, EntryKind::Rdp, "Poste souvent ouvert", 100, 50);
  add(4, EntryKind::Credential, "Identifiant");
  add(5, EntryKind::Tunnel, "Tunnel");
  add(6, EntryKind::Web, "Intranet", 100, 2);
  Workspace w;
  w.name = "Matin";
  w.tabs = {2, 3};
  d.workspaces.push_back(w);
  return d;
}

TEST(PaletteResults, EmptyQueryOrdersSourcesByBonusAndCuts) {
  Data d = palette_data();
  std::vector<PaletteSession> sessions = {{11, "srv", "Active", EntryKind::Ssh}};
  auto r = build_palette_results("   ", sessions, d);
  ASSERT_GE(r.size(), 5u);
  EXPECT_EQ(r[0].label, "Poste souvent ouvert");  // 25
  EXPECT_EQ(r[0].score, 25);
  EXPECT_EQ(r[1].label, "Intranet");  // 7
  EXPECT_EQ(r[2].label, "Aller à : srv");  // 6
  EXPECT_EQ(r[2].detail, "Active");
  EXPECT_EQ(r[3].label, "Espace : Matin");  // 3
  EXPECT_EQ(r[3].detail, "2 session(s)");
  EXPECT_EQ(r[4].label, "Serveur jamais ouvert");  // no bonus without an opening
  EXPECT_EQ(r[4].score, 0);
  EXPECT_EQ(r[5].label, "Nouvelle entrée");  // the commands last, in table order
  // The commands that work.
  EXPECT_EQ(r.size(), 5u + 17u);
  EXPECT_EQ(r[6].label, "Paramètres");
  for (const PaletteItem& i : r) EXPECT_NE(i.label, "Dossier") << "folders, credentials and tunnels never show";
  for (const PaletteItem& i : r) EXPECT_NE(i.label, "Identifiant");
  for (const PaletteItem& i : r) EXPECT_NE(i.label, "Tunnel");
  EXPECT_EQ(r[0].detail, "h · Racine");

  // Many entries: cut at 40, ties keep their stored order.
  for (std::uint64_t i = 0; i < 60; ++i) {
    Entry e;
    e.id = 100 + i;
    e.kind = EntryKind::Ssh;
    e.name = "n" + std::to_string(i);
    d.entries.push_back(e);
  }
  r = build_palette_results("", sessions, d);
  ASSERT_EQ(r.size(), kPaletteMaxResults);
  EXPECT_EQ(r[4].label, "Serveur jamais ouvert");
  EXPECT_EQ(r[5].label, "n0");
  EXPECT_EQ(r[39].label, "n34");
}

TEST(PaletteResults, QueriesReachEachSource) {
  Data d = palette_data();
  std::vector<PaletteSession> sessions = {{11, "srv", "Active", EntryKind::Ssh}, {12, "autre", "Terminée", EntryKind::Rdp}};
  auto r = build_palette_results("aller", sessions, d);
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0].kind, PaletteKind::Session);
  EXPECT_EQ(r[1].kind, PaletteKind::Session);
  r = build_palette_results("ecran", sessions, d);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].label, "Plein écran de la session");
  EXPECT_EQ(r[0].kind, PaletteKind::Command);
  EXPECT_EQ(r[0].command, Command::SessionFullscreen);
  EXPECT_EQ(r[0].detail, "Commande");
  r = build_palette_results("zzzz", sessions, d);
  EXPECT_TRUE(r.empty());
  // Of two entries with the same match, the shorter candidate first.
  Data two;
  Entry a, b;
  a.id = 1, a.kind = b.kind = EntryKind::Ssh, a.name = "alpha serveur de production principal";
  b.id = 2, b.name = "alpha";
  two.entries = {a, b};
  r = build_palette_results("alpha", {}, two);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].target, 2u);
}

// The results kept between frames are those built from nothing, whatever the path of the
// query (typed on, erased, replaced) and after a change of the entries.
TEST(PaletteSearch, KeptResultsMatchFreshOnesAsTheQueryAndTheDataChange) {
  Data d;
  const char* const words[] = {"Serveur", "prod", "Écran", "routeur", "base", "atelier", "PRODUCTION", "srv"};
  for (std::uint64_t i = 1; i <= 300; ++i) {
    Entry e;
    e.id = i;
    e.kind = i % 11 == 0 ? EntryKind::Folder : EntryKind::Ssh;
    e.name = std::string(words[i % 8]) + " " + words[(i * 7) % 8] + " " + std::to_string(i);
    e.host = "hote-" + std::to_string(i) + ".exemple.test";
    if (i % 5 == 0) {
      e.last_opened = 1'700'000'000;
      e.open_count = static_cast<std::uint32_t>(i % 30);
    }
    d.entries.push_back(e);
  }
  std::vector<PaletteSession> sessions = {{11, "srv prod", "Active", EntryKind::Ssh}};
  PaletteSearch kept;
  auto same = [&](std::string_view query, std::uint64_t version) {
    SCOPED_TRACE(std::string(query));
    const std::vector<PaletteItem> fresh = build_palette_results(query, sessions, d);
    const std::vector<PaletteItem> got = kept.results(query, sessions, d, version);
    ASSERT_EQ(got.size(), fresh.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].label, fresh[i].label) << i;
      EXPECT_EQ(got[i].detail, fresh[i].detail) << i;
      EXPECT_EQ(got[i].score, fresh[i].score) << i;
    }
  };
  // Typed on one character at a time (each query narrows the last), erased, then replaced.
  for (std::string_view q : {"", "s", "se", "ser", "serv", "serv ", "serv p", "serv pr", "serv pro", "serv pr", "s", "",
                             "e", "ec", "ecr", "3", "30", "300", "hote-2", "zzz", "zzzz"})
    same(q, 1);
  // An entry renamed and opened: the next version folds and scores again.
  d.entries[4].name = "serveur principal";
  d.entries[4].last_opened = 1'700'000'100;
  d.entries[4].open_count = 50;
  same("serv", 2);
  same("serv p", 2);
  // The list grown: the storage or the size differs, whatever the version says.
  Entry extra;
  extra.id = 999, extra.kind = EntryKind::Ssh, extra.name = "serv prod nouveau";
  d.entries.push_back(extra);
  same("serv p", 2);
}

TEST(PaletteSelection, MovesAndClamps) {
  EXPECT_EQ(move_palette_selection(0, 3, false, true), 1u);
  EXPECT_EQ(move_palette_selection(2, 3, false, true), 2u);  // Down on the last row
  EXPECT_EQ(move_palette_selection(0, 3, true, false), 0u);  // Up on the first
  EXPECT_EQ(move_palette_selection(9, 3, false, false), 2u);  // a narrower query
  EXPECT_EQ(move_palette_selection(5, 0, false, true), 0u);
  EXPECT_EQ(move_palette_selection(1, 3, true, true), 1u);  // both: down then up
}

struct PaletteApp : AppFixture {
  std::unique_ptr<UiDriver> ui;
  App& begin() {
    App& a = start();
    shell->step();
    shell->step();
    ui = app_driver();
    return a;
  }
  std::vector<std::string> rows(const App& a) const {
    std::vector<std::string> out;
    for (const auto& e : a.drawn.ui_elements)
      if (e.kind == "résultat" && std::find(labels.begin(), labels.end(), e.label) == labels.end()) out.push_back(e.label);
    return out;
  }
  std::vector<std::string> labels;  // tree rows to leave out
};

TEST_F(PaletteApp, CtrlKTypingAndEnterRunTheChosenCommand) {
  App& a = begin();
  for (const auto& e : a.drawn.ui_elements)
    if (e.kind == "résultat") labels.push_back(e.label);
  ui->press_key(Key::K, Modifiers{.ctrl = true});
  EXPECT_TRUE(a.command_palette.palette_open);
  shell->step();
  ASSERT_TRUE(ui->find("Recherche rapide").has_value());
  ui->press_key(Key::End);  // Ctrl let go: the field takes typed text again
  ui->type_text("changer theme");
  shell->step();
  auto r = rows(a);

  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0], "Changer de thème (sombre / clair)");
  const bool dark = a.doc.data->settings.dark;
  ui->press_key(Key::Enter);
  EXPECT_FALSE(a.command_palette.palette_open);
  EXPECT_EQ(a.doc.data->settings.dark, !dark);
  settle_saves(a, *shell);
  ASSERT_TRUE(read_back(data_file()).has_value());  // marked changed: written by the housekeeping
  EXPECT_EQ(read_back(data_file())->settings.dark, !dark);
}

TEST_F(PaletteApp, ArrowsTypingEscapeAndNoResult) {
  App& a = begin();
  for (const auto& e : a.drawn.ui_elements)
    if (e.kind == "résultat") labels.push_back(e.label);
  a.open_command_palette();
  shell->step();
  ui->press_key(Key::Down);
  ui->press_key(Key::Down);
  EXPECT_EQ(a.command_palette.palette_selection, 2u);
  ui->press_key(Key::Up);
  EXPECT_EQ(a.command_palette.palette_selection, 1u);
  ui->type_text("m");
  EXPECT_EQ(a.command_palette.palette_selection, 0u);  // typing goes back to the first row
  ui->type_text("zzzzqqq");
  shell->step();
  EXPECT_TRUE(rows(a).empty());
  ui->press_key(Key::Enter);  // nothing to run
  EXPECT_TRUE(a.command_palette.palette_open);
  EXPECT_EQ(a.command_palette.palette_selection, 0u);
  shell->step();
  ui->press_key(Key::Escape);
  EXPECT_FALSE(a.command_palette.palette_open);
  EXPECT_EQ(a.command_palette.palette_query, "mzzzzqqq");  // kept for the next opening
}

TEST_F(PaletteApp, ChoosingAnEntrySelectsItAndAClickOnTheBackdropCloses) {
  App& a = begin();
  const Entry* target = nullptr;
  for (const Entry& e : a.doc.data->entries)
    if (e.kind == EntryKind::Ssh) {
      target = &e;
      break;
    }
  ASSERT_NE(target, nullptr);
  const std::uint64_t id = target->id;
  a.open_command_palette();
  a.command_palette.palette_query = target->name;
  shell->step();
  shell->step();
  // The palette's row is the last one under that name (the tree lists it too, underneath).
  std::optional<Rect> row;
  for (const auto& e : a.drawn.ui_elements)
    if (e.kind == "résultat" && e.label == target->name) row = e.rect;
  ASSERT_TRUE(row.has_value());
  ui->click_at(Vec2{(row->left + row->right) / 2, (row->top + row->bottom) / 2});
  EXPECT_FALSE(a.command_palette.palette_open);
  EXPECT_EQ(a.nav.selected, id);

  a.open_command_palette();
  shell->step();
  shell->step();
  ui->click_at(Vec2{20, 860});
  EXPECT_FALSE(a.command_palette.palette_open);
}

TEST_F(PaletteApp, StateSurvivesALock) {
  write_encrypted(Data{}, "mot de passe");
  App& a = start();
  shell->step();
  ASSERT_FALSE(a.doc.data.has_value());
  a.command_palette.palette_open = true;
  a.command_palette.palette_query = "serv";
  a.command_palette.palette_selection = 3;
  shell->step();
  shell->step();
  EXPECT_TRUE(a.command_palette.palette_open);
  EXPECT_EQ(a.command_palette.palette_query, "serv");
  EXPECT_EQ(a.command_palette.palette_selection, 3u);
  EXPECT_FALSE(UiDriver(*shell, [&a]() -> const std::vector<UiElement>& { return a.drawn.ui_elements; })
                   .find("Recherche rapide")
                   .has_value());
}

}  // namespace
}  // namespace calv::testing
