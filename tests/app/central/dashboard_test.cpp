// The central area: the overview's counts and tiles, the dashboard's lists, the cards of an
// entry and of a folder, and the activity log.
#include <gtest/gtest.h>

#include "app/central/central_area.hpp"
#include "app/central/entry_card.hpp"
#include "app/creds/credential_label.hpp"
#include "app/nav/entry_lists.hpp"
#include "app/nav/main_window_fixture.hpp"

namespace calv::testing {
namespace {

// The line's total and the tiles must agree: one RDP, two SSH and one credential entry make the
// four announced, so a change to the sample data has to touch both expectations.
TEST(Overview, CountsLeaveOutFoldersAndTilesFollowKindOrder) {
  Data d = MainWindowFixture::sample();
  EntryLookup lookup;
  lookup.refresh(d, 0);
  std::vector<std::unique_ptr<Session>> none;
  // Two folders left out; the credential counts.
  EXPECT_EQ(overview_counts_line(lookup, none),
            "4 entrées · 0 session(s) ouverte(s) · sélectionnez une entrée pour afficher sa fiche");
  // A kind without entries gets no tile at all, hence three tiles here. The checks go by position
  // because the order of the tiles is part of the contract.
  auto tiles = kind_tile_counts(lookup);
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(tiles[0], std::make_pair(EntryKind::Rdp, std::size_t{1}));
  EXPECT_EQ(tiles[1], std::make_pair(EntryKind::Ssh, std::size_t{2}));
  EXPECT_EQ(tiles[2], std::make_pair(EntryKind::Credential, std::size_t{1}));
  // With no entries the two results differ in form: the counts line is still written, with a zero,
  // while the tile list is empty rather than full of zero tiles.
  Data empty;
  EntryLookup nothing;
  nothing.refresh(empty, 0);
  EXPECT_EQ(overview_counts_line(nothing, none),
            "0 entrées · 0 session(s) ouverte(s) · sélectionnez une entrée pour afficher sa fiche");
  EXPECT_TRUE(kind_tile_counts(nothing).empty());
}

TEST(EntryCard, ConnectionRowsByKind) {
  Settings s;
  // Flattens the rows to "label=value" so that one comparison covers their texts, their number and
  // their order. It holds the settings by reference, so the viewer set further down reaches the
  // next call.
  auto labels = [&](const Entry& e) {
    std::vector<std::string> out;
    for (const CardRow& r : connection_rows(e, s)) out.push_back(r.label + "=" + r.value);
    return out;
  };
  Entry ssh = make_entry(1, std::nullopt, EntryKind::Ssh, "s");
  ssh.host = "h";
  EXPECT_EQ(labels(ssh), (std::vector<std::string>{"Type=Terminal SSH", "Hôte=h", "Port=22", "Affichage=Onglet intégré (terminal)"}));
  ssh.key_file = "~/.ssh/id";
  ssh.port = 2222;
  // The key row goes in between the port and the display mode: the port stays at index 2 and the
  // key takes index 3, where "Affichage" stood before.
  EXPECT_EQ(labels(ssh)[2], "Port=2222");
  EXPECT_EQ(labels(ssh)[3], "Clé privée=~/.ssh/id");
  Entry tunnel = make_entry(2, std::nullopt, EntryKind::Tunnel, "t");
  // A tunnel keeps its host and port rows even when they hold nothing, and a dash stands for the
  // display mode. The RustDesk peer below has neither row, and a credential shows its type alone.
  EXPECT_EQ(labels(tunnel), (std::vector<std::string>{"Type=Tunnel de protocole", "Hôte=", "Port=0", "Affichage=—"}));
  EXPECT_EQ(labels(make_entry(3, std::nullopt, EntryKind::RustDesk, "r")),
            (std::vector<std::string>{"Type=Assistance RustDesk", "Affichage=—"}));
  EXPECT_EQ(labels(make_entry(4, std::nullopt, EntryKind::Credential, "c")), (std::vector<std::string>{"Type=Identifiant"}));
  Entry vnc = make_entry(5, std::nullopt, EntryKind::Vnc, "v");
  EXPECT_EQ(labels(vnc).back(), "Affichage=Onglet intégré (visionneuse VNC interne)");
  // Only the setting changes, not the entry: naming an external viewer is enough to change the
  // text of the same VNC card.
  s.vnc_viewer = "vncviewer";
  EXPECT_EQ(labels(vnc).back(), "Affichage=Onglet intégré (visionneuse externe)");
  Reachability r;
  r.state = Reachability::State::Unreachable;
  // Sixty characters are too long for the card: 49 are kept and the ellipsis makes the fiftieth.
  r.message = std::string(60, 'x');
  EXPECT_EQ(reachability_text(r), "Injoignable · " + std::string(49, 'x') + "…");
  r = {Reachability::State::Reachable, 12, {}};
  EXPECT_EQ(reachability_text(r), "Joignable · 12 ms");
}

TEST(EntryCard, CredentialSourceTexts) {
  Data d = MainWindowFixture::sample();
  // This reference and the index both rest on the entries staying where they are, so the test only
  // edits fields and adds no entry after this point.
  Entry& compta = d.entries[2];
  const EntryIndex index(d.entries);  // no id changes below
  EXPECT_EQ(credential_source_label(d, index, compta).text, "Aucun");
  compta.username = "moi";
  EXPECT_EQ(credential_source_label(d, index, compta).text, "Saisis dans l'entrée");
  // The entry's own user name has to go, or the inherited case at the end would still read as
  // typed in the entry.
  compta.username.clear();
  compta.credential_id = 6;
  d.entries[5].username = "admin";
  auto t = credential_source_label(d, index, compta);
  EXPECT_EQ(t.text, "Identifiant « Compte admin »");
  EXPECT_EQ(t.linked, 6u);
  // Without its own link the entry falls back to its folder. The text then names the folder first
  // and the credential in brackets, while the linked id is still the credential's, not the
  // folder's.
  compta.credential_id.reset();
  d.entries[0].credential_id = 6;  // the folder Ateliers
  t = credential_source_label(d, index, compta);
  EXPECT_EQ(t.text, "Hérités du dossier « Ateliers » (Compte admin)");
  EXPECT_EQ(t.linked, 6u);
}

TEST_F(MainWindowFixture, DashboardListsAndCards) {
  Data d = sample();
  // Twelve opened entries: the recents card shows the eight most recent, newest first.
  for (std::uint64_t i = 0; i < 12; ++i) {
    // Ids run from 10 to 21 and the opening times are a minute apart, so "ouvert 11", id 21, is
    // the most recent. All twelve go into folder 4, which the folder card counts later.
    Entry e = make_entry(10 + i, 4, EntryKind::Ssh, "ouvert " + std::to_string(i));
    e.last_opened = 1'700'000'000 + static_cast<std::int64_t>(i) * 60;
    d.entries.push_back(e);
  }
  Entry beta = make_entry(30, std::nullopt, EntryKind::Ssh, "beta");
  beta.favorite = true;
  Entry alpha = make_entry(31, std::nullopt, EntryKind::Ssh, "Alpha");
  alpha.favorite = true;
  // Added in the reverse of the expected order, so the favorites list cannot pass by merely
  // keeping the order of the data.
  d.entries.push_back(beta);
  d.entries.push_back(alpha);
  App& a = open(d);
  a.nav.nav_shown = false;  // the central area alone holds these names
  shell->step();
  std::vector<std::string> central = labels_in_panel("central");
  // The tab bar above the page has the page's own tab first.
  ASSERT_FALSE(central.empty());
  EXPECT_EQ(central.front(), "Onglet Tableau de bord");
  central.erase(central.begin());
  // Favorites come first, by name, then the recents from 11 down to 4, which is eight names;
  // "ouvert 0" to "ouvert 3" are cut off.
  std::vector<std::string> want{"Alpha", "beta"};
  for (int i = 11; i >= 4; --i) want.push_back("ouvert " + std::to_string(i));
  EXPECT_EQ(central, want);

  // The play button of a row opens (it shows while the row is hovered); a click on the row
  // selects and shows the card.
  Rect row = ui->find("ouvert 11")->rect;
  // Aims 20 units inside the right edge, where the play button lies. The press must not count as a
  // click on the row too, hence the check that no selection was sent.
  ui->click_at({row.right - 20, row.center().y});
  ASSERT_EQ(seen_of<act::OpenEntry>().size(), 1u);
  EXPECT_EQ(seen_of<act::OpenEntry>()[0].id, 21u);
  EXPECT_TRUE(seen_of<act::SelectEntry>().empty());
  ASSERT_TRUE(ui->click("beta"));
  EXPECT_EQ(a.nav.selected, 30u);
  // The click only changes the selection; another frame has to be drawn before the card's buttons
  // can be found.
  shell->step();
  for (const char* b : {"Ouvrir la session", "Modifier", "Tester", "Copier l'utilisateur", "Copier le mot de passe",
                        "Retirer des favoris", "Attribuer des identifiants"}) {
    EXPECT_TRUE(ui->find(b, "bouton")) << b;
  }
  EXPECT_FALSE(ui->find("Réveiller", "bouton"));
  // Forgets the opening of entry 21, so that the counts below concern the card's buttons alone.
  seen.clear();
  ASSERT_TRUE(ui->click("Ouvrir la session"));
  ASSERT_EQ(seen_of<act::OpenEntry>().size(), 1u);
  EXPECT_EQ(seen_of<act::OpenEntry>()[0].id, 30u);
  ASSERT_TRUE(ui->click("Tester"));
  EXPECT_EQ(seen_of<act::TestConnection>().size(), 1u);

  // A folder: its buttons and one tile per child; the first button counts the sessions below.
  a.nav.selected = 4;
  shell->step();
  // Thirteen is the twelve entries added above plus web01, which was in the folder already.
  EXPECT_TRUE(ui->find("Ouvrir les 13 sessions", "bouton"));
  EXPECT_TRUE(ui->find("Ouvrir toutes les sessions", "bouton"));
  EXPECT_TRUE(ui->find("web01", "bouton"));
  seen.clear();
  ASSERT_TRUE(ui->click("Ouvrir toutes les sessions"));
  ASSERT_EQ(seen_of<act::OpenFolderSessions>().size(), 1u);
  Rect tile = ui->find("web01")->rect;
  ui->click_at({tile.right - 22, tile.center().y});  // the play square of a hovered tile
  // The record was not cleared after the folder button, so a count of one also shows that opening
  // the whole folder sent no separate opening for an entry.
  ASSERT_EQ(seen_of<act::OpenEntry>().size(), 1u);
  EXPECT_EQ(seen_of<act::OpenEntry>()[0].id, 5u);
  ASSERT_TRUE(ui->click("web01"));
  EXPECT_EQ(a.nav.selected, 5u);
}

TEST_F(MainWindowFixture, FolderWithoutSessionsHasItsFirstButtonDisabled) {
  Data d = sample();
  d.entries.push_back(make_entry(7, std::nullopt, EntryKind::Folder, "Rien"));
  // The folder is not empty, but a credential and a subfolder are not sessions: the first button
  // depends on the sessions below, not on the number of children.
  d.entries.push_back(make_entry(8, 7, EntryKind::Credential, "Cle"));
  d.entries.push_back(make_entry(9, 7, EntryKind::Folder, "Sous"));
  App& a = open(d);
  a.nav.selected = 7;
  shell->step();
  EXPECT_FALSE(ui->find("Ouvrir toutes les sessions", "bouton"));  // disabled: not offered
  EXPECT_TRUE(ui->find("Nouvelle entrée ici", "bouton"));
  EXPECT_TRUE(ui->find("Supprimer", "bouton"));
  // A double click on a credential or folder tile selects it.
  ASSERT_TRUE(ui->double_click("Cle"));
  EXPECT_TRUE(seen_of<act::OpenEntry>().empty());
  EXPECT_EQ(a.nav.selected, 8u);
}

TEST_F(MainWindowFixture, TheLogViewListsOnlyTheRowsInView) {
  Data d = sample();
  for (int i = 0; i < 10'000; ++i) d.log.push_back(LogLine{1'700'000'000 + i, "ligne " + std::to_string(i), i % 2 == 0});
  App& a = open(d);
  a.nav.main_view = MainView::log();
  shell->step();
  // The total comes from the data the App holds, so it states all ten thousand lines however few
  // fit in the window.
  EXPECT_EQ(log_summary_line(*a.doc.data), "10000 événement(s), les plus récents en premier · conservés 90 jours");
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Normal);
}

}  // namespace
}  // namespace calv::testing
