// The demonstration data: exact entries, ids, credential, favourites and log line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "model/credentials.hpp"
#include "model/demo.hpp"
#include "model/tree_ops.hpp"

namespace calv {
namespace {

using Opt = std::optional<std::uint64_t>;

// Pins the demonstration data set down to each field, then checks that the tree operations read it
// sensibly. The first test builds the data with a fixed clock, rebuilds each expected entry from a
// table plus a switch on the id, and compares whole entries before checking that what remains
// equals a default Data. The second test builds the data with the default clock, since it looks
// only at names, credentials, labels, order and search. Both depend on the ids, because parents
// and credentials are linked by number.
TEST(DemoData, ExactEntries) {
  FakeClock clock(1'765'000'000);
  const Data d = create_demo_data(clock);

  struct Row {
    std::uint64_t id;
    const char* name;
    EntryKind kind;
    Opt parent;
    const char* host;
    std::uint16_t port;
  } rows[] = {
      {1, "Production", EntryKind::Folder, {}, "", 0},
      {2, "Recette", EntryKind::Folder, {}, "", 0},
      {3, "Outils", EntryKind::Folder, {}, "", 0},
      {4, "Identifiants", EntryKind::Folder, {}, "", 0},
      {5, "Compte admin (exemple)", EntryKind::Credential, 4, "", 0},
      {6, "Serveur applicatif 01", EntryKind::Rdp, 1, "srv-app-01.exemple.test", 3389},
      {7, "Serveur de fichiers", EntryKind::Rdp, 1, "192.0.2.20", 3389},
      {8, "Passerelle Linux", EntryKind::Ssh, 1, "192.0.2.30", 22},
      {9, "Bases de données", EntryKind::Folder, 1, "", 0},
      {10, "Base principale", EntryKind::Ssh, 9, "db-01.exemple.test", 2222},
      {11, "Poste de recette", EntryKind::Rdp, 2, "rec-pc-01.exemple.test", 3389},
      {12, "Écran atelier", EntryKind::Vnc, 2, "192.0.2.50", 5900},
      {13, "Équipement réseau", EntryKind::Telnet, 2, "192.0.2.1", 23},
      {14, "Portail de supervision", EntryKind::Web, 3, "", 443},
      {15, "Administration distante", EntryKind::PowerShell, 3, "srv-app-01.exemple.test", 5985},
      {16, "Diagnostic réseau", EntryKind::Command, 3, "", 0},
  };
  // Stops the test on a wrong count, since the loop below indexes 16 entries.
  ASSERT_EQ(d.entries.size(), 16u);
  // The counter equals the highest id in use, not the one after it.
  EXPECT_EQ(d.next_id, 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    const Row& r = rows[i];
    const Entry& e = d.entries[i];
    // Everything not listed for the row keeps the base values.
    Entry expected;
    expected.id = r.id;
    expected.name = r.name;
    expected.kind = r.kind;
    expected.parent = r.parent;
    expected.host = r.host;
    expected.port = r.port;
    // Both times must come from the clock passed in, so a fixed value can be compared exactly.
    expected.created = expected.modified = 1'765'000'000;
    switch (r.id) {
      case 5:
        expected.username = "admin.exemple";
        expected.password.assign("Fictif-Clef7Verte?");
        expected.domain = "EXEMPLE";
        expected.notes = "Identifiant fictif de démonstration.";
        break;
      case 6:
        expected.credential_id = 5;
        expected.tags = {"windows", "prod"};
        expected.favorite = true;
        break;
      case 7:
        expected.credential_id = 5;
        expected.tags = {"windows"};
        break;
      case 8:
        expected.username = "exploitation";
        expected.tags = {"linux", "prod"};
        expected.favorite = true;
        break;
      case 10: expected.username = "dba"; break;
      case 11: expected.username = "testeur"; break;
      case 14:
        expected.url = "https://supervision.exemple.test";
        expected.tags = {"web"};
        break;
      case 15: expected.credential_id = 5; break;
      case 16: expected.command = "ipconfig /all"; break;
      default: break;
    }
    // Comparing whole entries also catches a field that was set without being listed here.
    EXPECT_EQ(e, expected) << r.name;
  }
  // Index 4 holds id 5, as ids start at 1.
  EXPECT_EQ(d.entries[4].password.size(), 18u);

  ASSERT_EQ(d.log.size(), 1u);
  EXPECT_EQ(d.log[0], (LogLine{1'765'000'000, "Données de démonstration créées", false}));

  // The rest is the default data set.
  Data rest = d;
  // Resets just the members checked above, so a value set in some other member makes the
  // comparison fail.
  rest.entries.clear();
  rest.log.clear();
  rest.next_id = 0;
  EXPECT_EQ(rest, Data{});
}

TEST(DemoData, ReadsAsExpectedThroughTheTreeOperations) {
  const Data d = create_demo_data();
  // Returns a reference into d, and throws on an unknown name so that a renamed entry fails the
  // test.
  auto by_name = [&](std::string_view name) -> const Entry& {
    for (const Entry& e : d.entries)
      if (e.name == name) return e;
    throw std::runtime_error("missing");
  };
  // These are ids 6, 7 and 15, which have no username of their own and take all three values from
  // entry 5 through credential_id.
  for (const char* name : {"Serveur applicatif 01", "Serveur de fichiers", "Administration distante"}) {
    const ResolvedCredentials c = resolve_credentials(d, by_name(name));
    EXPECT_EQ(c.username, "admin.exemple") << name;
    EXPECT_EQ(c.password.view(), "Fictif-Clef7Verte?") << name;
    EXPECT_EQ(c.domain, "EXEMPLE") << name;
  }
  // Entry 8 has its own username and no linked credential, so the password stays empty.
  const ResolvedCredentials gw = resolve_credentials(d, by_name("Passerelle Linux"));
  EXPECT_EQ(gw.username, "exploitation");
  EXPECT_TRUE(gw.password.empty());

  // The path names the ancestors only: entry 10 has parent 9, whose parent is 1.
  EXPECT_EQ(entry_path_label(d, by_name("Base principale").id), "Production › Bases de données");
  // Port 2222 is shown for this SSH entry, while 3389 is left out for the RDP entry below; a
  // command entry gives its command line.
  EXPECT_EQ(target_label(by_name("Base principale")), "db-01.exemple.test:2222");
  EXPECT_EQ(target_label(by_name("Serveur de fichiers")), "192.0.2.20");
  EXPECT_EQ(target_label(by_name("Diagnostic réseau")), "ipconfig /all");

  std::vector<std::string> favourites;
  for (const Entry& e : d.entries)
    if (e.favorite) favourites.push_back(e.name);
  // Favourites follow entry order, id 6 before id 8.
  EXPECT_EQ(favourites, (std::vector<std::string>{"Serveur applicatif 01", "Passerelle Linux"}));

  using Ids = std::vector<std::uint64_t>;
  EXPECT_EQ(children_ids(d, std::nullopt), (Ids{4, 3, 1, 2}));  // Identifiants, Outils, Production, Recette
  // Children come back in name order rather than id order: Bases, Passerelle, Serveur applicatif,
  // Serveur de fichiers.
  EXPECT_EQ(children_ids(d, 1), (Ids{9, 8, 6, 7}));
  // A partial name in another case matches; É is already a capital on both sides, so only the
  // plain letters differ.
  EXPECT_TRUE(matches_query(by_name("Écran atelier"), "ÉCRAN"));
}

}  // namespace
}  // namespace calv
