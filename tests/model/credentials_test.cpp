// Effective sensitivity, where credentials come from, and the wiping of secrets at lock time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/credentials.hpp"
#include "model/tree_ops.hpp"
#include "model/tree_fixtures.hpp"

namespace calv {
namespace {

using testing::add;
using testing::find;
using Src = CredentialSource;
constexpr auto F = EntryKind::Folder;

// Folders 1 to depth, each inside the one before it: 1 is the root and the highest id is the
// deepest.
Data chain(std::size_t depth) {
  Data d;
  for (std::uint64_t i = 1; i <= depth; ++i)
    add(d, i, i == 1 ? std::nullopt : std::optional<std::uint64_t>(i - 1), F, "f" + std::to_string(i));
  return d;
}

TEST(EffectiveSensitivity, HighestOfTheEntryAndItsNearestAncestorsCapped) {
  Data d;
  add(d, 1, {}, F, "A").sensitivity = 2;
  add(d, 2, 1, F, "B").sensitivity = 0;
  add(d, 3, 2, EntryKind::Ssh, "E").sensitivity = 1;
  add(d, 4, {}, EntryKind::Ssh, "five").sensitivity = 5;
  add(d, 5, 5, F, "self").sensitivity = 1;
  add(d, 6, 7, F, "p").sensitivity = 0;
  add(d, 7, 6, F, "q").sensitivity = 1;
  add(d, 8, 404, EntryKind::Ssh, "orphan").sensitivity = 1;
  // Entry 3 has 1 itself but takes the 2 of folder 1. Entry 4 is capped from 5 to 2. Entry 5 is
  // its own parent, and 6 and 7 are each other's, so these walks must end; 6 still picks up the 1
  // of entry 7. Entry 8 has a missing parent and keeps its own level, and an unknown id gives 0.
  struct Case {
    std::uint64_t id;
    std::uint8_t level;
  } cases[] = {{3, 2}, {2, 2}, {4, 2}, {5, 1}, {6, 1}, {8, 1}, {404, 0}};
  for (const Case& c : cases) EXPECT_EQ(effective_sensitivity(d, c.id), c.level) << c.id;

  // Only the entry and its 63 nearest ancestors count.
  for (std::uint64_t marked : {1u, 6u, 7u}) {
    // From entry 70, the 63 nearest ancestors are 69 down to 7. A mark on 7 still counts, one on 6
    // or 1 does not.
    Data deep = chain(70);
    find(deep, marked)->sensitivity = 2;
    EXPECT_EQ(effective_sensitivity(deep, 70), marked >= 7 ? 2 : 0) << marked;
  }
}

// Fixture tree:
//   K  10 Credential "K" (user k, password pk, domain DK, key /k/id, vault 1 ref "k/ref")
//   K2 11 Credential "K2" (user k2)
//   1 Outer folder -> credential_id K
//     2 Inner folder (user name of its own, never inherited)
//       3 SSH entry with nothing of its own
//   4 Folder naming a deleted credential
//     5 SSH entry with nothing of its own
Data credential_tree() {
  Data d;
  Entry& k = add(d, 10, {}, EntryKind::Credential, "K");
  k.username = "k";
  k.password.assign("pk");
  k.domain = "DK";
  // The blanks around the path are there on purpose: they show later that it is handed on as
  // stored, without trimming.
  k.key_file = "  /k/id ";
  k.vault_id = 1;
  k.vault_ref = "k/ref";
  add(d, 11, {}, EntryKind::Credential, "K2").username = "k2";
  add(d, 1, {}, F, "Outer").credential_id = 10;
  add(d, 2, 1, F, "Inner").username = "folder-user";
  add(d, 3, 2, EntryKind::Ssh, "E");
  add(d, 4, {}, F, "Dangling").credential_id = 999;
  add(d, 5, 4, EntryKind::Ssh, "F");
  VaultConn v;
  v.id = 1;
  v.name = "coffre";
  v.url = "https://vault.test";
  d.settings.vaults.push_back(v);
  return d;
}

TEST(CredentialSource, EveryCase) {
  struct Case {
    const char* what;
    Entry entry;
    std::optional<std::uint64_t> default_credential;
    Src expected;
    const char* user;  // resolve_credentials user name
  };
  // The entry is never added to the data; it is passed by itself, and only its parent and its
  // links are looked up there. Parent 2 leads through Inner to Outer, parent 4 to the deleted
  // link.
  auto entry = [](EntryKind kind, std::optional<std::uint64_t> parent) {
    Entry e;
    e.id = 50;
    e.kind = kind;
    e.parent = parent;
    return e;
  };
  std::vector<Case> cases;
  {
    Entry e = entry(EntryKind::Credential, 2);
    // A link that would win for other kinds. For a credential, as for a RustDesk peer below, it
    // must be ignored.
    e.credential_id = 11;
    cases.push_back({"a credential uses its own fields", e, {}, Src::own(), ""});
  }
  {
    Entry e = entry(EntryKind::RustDesk, 2);
    e.credential_id = 11;
    cases.push_back({"so does a RustDesk peer", e, {}, Src::own(), ""});
  }
  {
    Entry e = entry(EntryKind::Ssh, 2);
    e.username = "mine";
    e.credential_id = 11;
    cases.push_back({"a named credential wins over own fields", e, {}, Src::credential(11), "k2"});
  }
  {
    Entry e = entry(EntryKind::Ssh, 2);
    // A default credential is set as well, in the case that follows, and must lose against the
    // entry's own user name.
    e.username = "mine";
    cases.push_back({"own user name", e, 11, Src::own(), "mine"});
  }
  {
    Entry e = entry(EntryKind::Ssh, 2);
    e.password.assign("x");
    cases.push_back({"own password alone", e, {}, Src::own(), ""});
  }
  {
    Entry e = entry(EntryKind::Ssh, 2);
    // No connection has the id 7, yet the mere presence of a vault id makes the entry its own
    // source.
    e.vault_id = 7;
    cases.push_back({"own vault alone", e, {}, Src::own(), ""});
  }
  // The result names the folder that carries the link, 1, and then the credential, 10. Folder 2 is
  // passed over because it has a user name but no link.
  cases.push_back({"nothing of its own inherits from the outer folder", entry(EntryKind::Ssh, 2), {},
                   Src::inherited(1, 10), "k"});
  {
    Entry e = entry(EntryKind::Ssh, 2);
    // A domain does not count as a credential of its own, unlike a user name, a password or a
    // vault.
    e.domain = "ONLY";
    cases.push_back({"a domain alone still inherits", e, {}, Src::inherited(1, 10), "k"});
  }
  {
    Entry e = entry(EntryKind::Ssh, 2);
    // The id 999 exists nowhere, so the search goes on as if there were no link and does not stop
    // with nothing.
    e.credential_id = 999;
    cases.push_back({"a link to a deleted entry is skipped", e, {}, Src::inherited(1, 10), "k"});
  }
  cases.push_back({"a folder naming a deleted credential is passed over", entry(EntryKind::Ssh, 4), 11,
                   Src::default_credential(11), "k2"});
  cases.push_back({"the default credential", entry(EntryKind::Rdp, std::nullopt), 11, Src::default_credential(11), "k2"});
  cases.push_back({"a default naming nothing", entry(EntryKind::Rdp, std::nullopt), 999, Src::none(), ""});
  cases.push_back({"no source at all", entry(EntryKind::Rdp, 404), {}, Src::none(), ""});
  {
    Entry e = entry(EntryKind::Ssh, 2);
    e.credential_id = 2;  // any entry may be named, whatever its kind
    cases.push_back({"a link to a folder uses the folder's fields", e, {}, Src::credential(2), "folder-user"});
  }

  for (const Case& c : cases) {
    // A fresh tree for each case, since the default credential is written into its settings.
    Data d = credential_tree();
    d.settings.default_credential_id = c.default_credential;
    EXPECT_EQ(credential_source(d, c.entry), c.expected) << c.what;
    EXPECT_EQ(resolve_credentials(d, c.entry).username, c.user) << c.what;
    // Through an index of the entries: the same answers.
    const EntryIndex index(d.entries);
    // Both ways of finding entries, by searching the data or through the index, have to agree, so
    // a change to one needs the same change to the other.
    EXPECT_EQ(find_credential_source(d, index, c.entry).report, c.expected) << c.what;
    EXPECT_EQ(resolve_credentials(d, index, c.entry).username, c.user) << c.what;
  }
}

TEST(CredentialSource, InheritanceWalkIsBounded) {
  // The walk examines 65 ancestors: a credential named by the 65th is found, by the 66th not.
  for (std::uint64_t depth : {65u, 66u}) {
    // The entry hangs under the deepest folder, which is its first ancestor, so the linked folder
    // 1 is its ancestor number depth: the 65th in one round, the 66th in the other.
    Data d = chain(depth);
    add(d, 500, {}, EntryKind::Credential, "K").username = "k";
    find(d, 1)->credential_id = 500;
    Entry e;
    e.id = 600;
    e.kind = EntryKind::Ssh;
    e.parent = depth;
    const Src expected = depth == 65 ? Src::inherited(1, 500) : Src::none();
    EXPECT_EQ(credential_source(d, e), expected) << depth;
    EXPECT_EQ(find_credential_source(d, EntryIndex(d.entries), e).report, expected) << depth;
  }
  // Two folders inside each other, neither with a link: the walk finds nothing to stop at, so its
  // bound alone must end it, with no source.
  Data cyclic;
  add(cyclic, 1, 2, F, "a");
  add(cyclic, 2, 1, F, "b");
  Entry e;
  e.id = 3;
  e.kind = EntryKind::Ssh;
  e.parent = 1;
  EXPECT_EQ(credential_source(cyclic, e), Src::none());
  EXPECT_EQ(find_credential_source(cyclic, EntryIndex(cyclic.entries), e).report, Src::none());
  // The shortest loop, an entry that is its own parent, this time stored in the data itself.
  add(cyclic, 4, 4, EntryKind::Ssh, "self");
  EXPECT_EQ(credential_source(cyclic, *find(cyclic, 4)), Src::none());
  EXPECT_EQ(find_credential_source(cyclic, EntryIndex(cyclic.entries), *find(cyclic, 4)).report, Src::none());
}

// Entry 3 has nothing of its own, so all three fields come from credential 10, found through
// folders 2 and 1.
TEST(ResolveCredentials, CopiesTheSourceFields) {
  Data d = credential_tree();
  const ResolvedCredentials r = resolve_credentials(d, *find(d, 3));
  EXPECT_EQ(r.username, "k");
  EXPECT_EQ(r.password.view(), "pk");
  EXPECT_EQ(r.domain, "DK");

  // Sources are not mixed: one field of its own makes the entry the source for all of them, and
  // the missing password is not filled in from credential 10.
  Entry own = *find(d, 3);
  own.username = "mine";  // uses its own, possibly empty, password and domain
  const ResolvedCredentials o = resolve_credentials(d, own);
  EXPECT_EQ(o.username, "mine");
  EXPECT_TRUE(o.password.empty());
  EXPECT_EQ(o.domain, "");
  EXPECT_EQ(credential_source(d, own), Src::own());
}

TEST(ResolveSshKey, Table) {
  // The expected id tells where the key came from: 10 for the inherited credential, 50 for the
  // entry itself. 50 is also the answer when there is no key at all.
  struct Case {
    const char* what;
    EntryKind kind;
    const char* key_file;
    const char* passphrase;
    const char* username;
    const char* expect_file;
    const char* expect_pass;
    std::uint64_t expect_id;
  } cases[] = {
      {"own key, kept as stored", EntryKind::Ssh, " /mine ", "", "", " /mine ", "", 50},
      {"own passphrase alone", EntryKind::Ssh, "", "pp", "", "", "pp", 50},
      {"blank path inherits the source's key", EntryKind::Ssh, " \t\u3000 ", "", "", "  /k/id ", "", 10},
      {"own user name: no inherited key", EntryKind::Ssh, "  ", "", "me", "", "", 50},
      {"credential kind never inherits", EntryKind::Credential, "", "", "", "", "", 50},
      {"RustDesk never inherits", EntryKind::RustDesk, "", "", "", "", "", 50},
  };
  for (const Case& c : cases) {
    Data d = credential_tree();
    Entry e;
    e.id = 50;
    e.parent = 2;
    e.kind = c.kind;
    e.key_file = c.key_file;
    e.key_passphrase.assign(c.passphrase);
    e.username = c.username;
    const ResolvedSshKey k = resolve_ssh_key(d, e);
    EXPECT_EQ(k.key_file, c.expect_file) << c.what;
    EXPECT_EQ(k.passphrase.view(), c.expect_pass) << c.what;
    EXPECT_EQ(k.source_id, c.expect_id) << c.what;
  }
  // A source without a key gives nothing, with the entry's own id.
  Data d = credential_tree();
  // Blank and without a passphrase, the key of credential 10 counts as absent.
  find(d, 10)->key_file = "   ";
  EXPECT_EQ(resolve_ssh_key(d, *find(d, 3)).source_id, 3u);
  EXPECT_EQ(resolve_ssh_key(d, *find(d, 3)).key_file, "");
  // A passphrase alone is enough to make the credential the source; its blank path then comes
  // along unchanged.
  find(d, 10)->key_passphrase.assign("only-pass");
  EXPECT_EQ(resolve_ssh_key(d, *find(d, 3)).source_id, 10u);
  EXPECT_EQ(resolve_ssh_key(d, *find(d, 3)).key_file, "   ");
}

TEST(ResolveVaultRef, FollowsTheSourceToAnExistingConnection) {
  Data d = credential_tree();
  // Entry 3 has no vault of its own; the connection and the reference both come from credential
  // 10.
  auto r = resolve_vault_ref(d, *find(d, 3));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->vault.name, "coffre");
  EXPECT_EQ(r->vault_ref, "k/ref");

  find(d, 10)->vault_id = 2;  // names no connection
  EXPECT_FALSE(resolve_vault_ref(d, *find(d, 3)).has_value());
  // A source without any vault id gives the same empty answer as one whose id matches no
  // connection.
  find(d, 10)->vault_id.reset();
  EXPECT_FALSE(resolve_vault_ref(d, *find(d, 3)).has_value());
  // Its folder names a deleted credential and no default is set, so there is nothing to follow.
  EXPECT_FALSE(resolve_vault_ref(d, *find(d, 5)).has_value()) << "no source";

  // The vault id alone makes this entry its own source, so neither a parent nor a place in the
  // data is needed.
  Entry own;
  own.vault_id = 1;
  own.vault_ref = "own/ref";
  auto o = resolve_vault_ref(d, own);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(o->vault_ref, "own/ref");
}

// True for an empty view too, so the comparison of capacities is what shows that a buffer is still
// there to be looked at.
bool all_zero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

TEST(WipeSecrets, ZeroesWholeBuffersAndLeavesTheRest) {
  Data d = credential_tree();
  find(d, 3)->key_passphrase.assign("a passphrase long enough to need a bigger buffer than fifteen");
  // The bytes after the fourth may still hold the old passphrase, although the text no longer
  // shows them. Wiping only the visible length would miss them.
  find(d, 3)->key_passphrase.resize(4);  // leaves spare capacity behind the text
  VaultConn& v = d.settings.vaults[0];
  v.secret.assign("vault-secret");
  v.password.assign("vault-password");
  Target t;
  t.name = "dest";
  t.user = "u";
  t.secret.assign("s3-secret");
  t.password.assign("dest-password");
  // The data gets a copy of t, and it is this copy that is watched and wiped.
  d.settings.backup_targets.push_back(t);

  // Pointers into the data itself, taken once nothing more is added to it. They stay valid only as
  // long as wipe_secrets changes the entries in place and does not replace or move them.
  std::vector<const SecretString*> secrets;
  for (const Entry& e : d.entries) {
    secrets.push_back(&e.password);
    secrets.push_back(&e.key_passphrase);
  }
  for (const VaultConn& c : d.settings.vaults) secrets.insert(secrets.end(), {&c.secret, &c.password});
  for (const Target& c : d.settings.backup_targets) secrets.insert(secrets.end(), {&c.secret, &c.password});
  // Noted before the wipe. A secret replaced by a new empty one would drop its old buffer, and a
  // different capacity can reveal that.
  std::vector<std::size_t> capacities;
  for (const SecretString* s : secrets) capacities.push_back(s->capacity());

  // Copied before the wipe, then emptied of its secrets by hand. The comparison at the end thus
  // shows both that the secrets are gone and that no other field was touched.
  Data expected = d;
  for (Entry& e : expected.entries) {
    e.password = SecretString();
    e.key_passphrase = SecretString();
  }
  for (VaultConn& c : expected.settings.vaults) c.secret = c.password = SecretString();
  for (Target& c : expected.settings.backup_targets) c.secret = c.password = SecretString();

  wipe_secrets(d);
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    EXPECT_TRUE(secrets[i]->empty()) << i;
    EXPECT_EQ(secrets[i]->capacity(), capacities[i]) << "buffer kept " << i;
    // Looks at the whole buffer and not just at the text, which is empty by now and would prove
    // nothing about the bytes behind it.
    EXPECT_TRUE(all_zero(secrets[i]->raw_buffer_for_tests())) << i;
  }
  EXPECT_EQ(d, expected);
  // User names, vault references and addresses are not secrets for this purpose and must remain
  // after the wipe.
  EXPECT_EQ(find(d, 10)->username, "k");
  EXPECT_EQ(find(d, 10)->vault_ref, "k/ref");
  EXPECT_EQ(d.settings.vaults[0].url, "https://vault.test");
  EXPECT_EQ(d.settings.backup_targets[0].user, "u");
}

}  // namespace
}  // namespace calv
