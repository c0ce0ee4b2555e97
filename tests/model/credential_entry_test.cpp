// Credential entries made from typed credentials, under the root folder "Identifiants".
#include "model/credential_entry.hpp"

#include <gtest/gtest.h>

#include "model/tree_fixtures.hpp"

namespace calv {
namespace {

using testing::add;

// Finds the first entry with exactly this name, or null. The pointer refers into d.entries, so it
// is fetched only after the entries have been created.
const Entry* named(const Data& d, std::string_view name) {
  for (const Entry& e : d.entries)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(CreateCredentialEntry, FolderMadeOnceIdsGrowAndEachCallLogs) {
  Data d;
  // Neither a nested folder nor a root entry of another kind with that name counts.
  add(d, 1, {}, EntryKind::Folder, "Racine");
  add(d, 2, 1, EntryKind::Folder, "Identifiants");
  add(d, 3, {}, EntryKind::Ssh, "Identifiants");
  // The counter holds the last id handed out, not the next free one: the folder gets 11, the first
  // credential 12 and the second 13.
  d.next_id = 10;
  FakeClock clock;
  // The blanks around the password must survive, while those around the name "  Compte A " are
  // trimmed.
  const SecretString pw("  mot de passe ");
  const std::uint64_t a = create_credential_entry(d, "  Compte A ", "alice", "", pw, false, clock);
  const std::uint64_t b = create_credential_entry(d, "Compte B", "bob", "", pw, true, clock);
  EXPECT_EQ(a, 12u) << "the folder took 11";
  EXPECT_EQ(b, 13u);
  // Counts only folders at the root, which leaves out the nested entry 2 and the SSH entry 3. Two
  // calls must still leave exactly one.
  int folders = 0;
  const Entry* root = nullptr;
  for (const Entry& e : d.entries)
    if (e.kind == EntryKind::Folder && !e.parent && e.name == "Identifiants") ++folders, root = &e;
  ASSERT_EQ(folders, 1);
  EXPECT_EQ(root->id, 11u);
  EXPECT_EQ(root->port, 0);
  const Entry* ca = named(d, "Compte A");
  ASSERT_NE(ca, nullptr);
  EXPECT_EQ(ca->kind, EntryKind::Credential);
  EXPECT_EQ(ca->parent, std::optional<std::uint64_t>(11));
  EXPECT_EQ(ca->password.view(), "  mot de passe ") << "kept as typed";
  EXPECT_EQ(ca->created, ca->modified);
  EXPECT_EQ(named(d, "Compte B")->parent, std::optional<std::uint64_t>(11));
  // The last two lines are looked up from the end, so the check does not depend on what else was
  // logged before them.
  ASSERT_GE(d.log.size(), 2u);
  EXPECT_EQ(d.log[d.log.size() - 2].text, "Identifiant créé : Compte A");
  EXPECT_EQ(d.log.back().text, "Identifiant créé : Compte B");
  // The flag given to the second call reaches its log line.
  EXPECT_TRUE(d.log.back().ai);
}

TEST(CreateCredentialEntry, DomainTakenFromTheUserNameOnlyWithoutOne) {
  struct Case {
    std::string user, domain, want_user, want_domain;
  };
  // The split is at the first backslash only, so "X\Y\Z" gives the domain X and the user Y\Z. When
  // a domain is given, the user name is kept whole, backslash included.
  const Case cases[] = {
      {"CORP\\alice", "", "alice", "CORP"},
      {"X\\Y\\Z", "", "Y\\Z", "X"},
      {"CORP\\alice", "AUTRE", "CORP\\alice", "AUTRE"},
      {"alice", "", "alice", ""},
  };
  for (const Case& c : cases) {
    Data d;
    create_credential_entry(d, "c", c.user, c.domain, SecretString("p"), false);
    const Entry* e = named(d, "c");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->username, c.want_user) << c.user;
    EXPECT_EQ(e->domain, c.want_domain) << c.user;
  }
}

}  // namespace
}  // namespace calv
