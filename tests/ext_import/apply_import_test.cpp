/*
 * Runs apply_import and apply_parsed on hand-built records and checks the resulting entries,
 * folders, log and report counts. by_key finds entries by their stored source_key, and
 * expect_valid_tree checks ids and parent links. Several tests import twice into the same Data,
 * because the stored keys let a second run update entries instead of adding them. Edits made
 * between the runs show which fields the import overwrites.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "ext_import/apply_import.hpp"
#include "ext_import/import_text.hpp"
#include "model/tree_ops.hpp"

namespace calv {
namespace {

// group lists the folder levels from the outside in, separated by \x1f; empty means directly under
// the import's root.
ImportRecord rec(std::string name, std::string key, std::string group = {}, std::string host = "h") {
  ImportRecord r = imported_entry("SSH", EntryKind::Ssh, name, host, 0, std::move(key));
  r.group = std::move(group);
  return r;
}

ParsedSessions parsed(std::vector<ImportRecord> records, std::vector<std::string> skipped = {}) {
  return ParsedSessions{std::move(records), std::move(skipped)};
}

// Returns the first match, or null. The pointer goes into d.entries, so look it up again after an
// import or an erase, which may move the entries.
const Entry* by_key(const Data& d, std::string_view key) {
  for (const Entry& e : d.entries)
    if (e.source_key == key) return &e;
  return nullptr;
}
// The const_cast is sound because d itself is not const here; as_const picks the overload above
// instead of recursing.
Entry* by_key(Data& d, std::string_view key) { return const_cast<Entry*>(by_key(std::as_const(d), key)); }

// The tree an import leaves: unique ids, parents that exist and are folders, no cycle.
void expect_valid_tree(const Data& d) {
  std::unordered_map<std::uint64_t, const Entry*> ids;
  for (const Entry& e : d.entries) EXPECT_TRUE(ids.emplace(e.id, &e).second) << "id " << e.id;
  for (const Entry& e : d.entries) {
    std::optional<std::uint64_t> p = e.parent;
    // The bound makes a parent cycle fail instead of looping forever, and it also rejects a chain
    // of more than 64 ancestors. ASSERT leaves only this function, so the calling test goes on.
    for (int depth = 0; p; ++depth) {
      ASSERT_LT(depth, 64) << e.name;
      auto it = ids.find(*p);
      ASSERT_NE(it, ids.end()) << e.name;
      EXPECT_EQ(it->second->kind, EntryKind::Folder);
      p = it->second->parent;
    }
  }
}

TEST(ApplyImport, FirstImportAndSummary) {
  Data d;
  // This asks for Web inside Prod. A level name starting with a hex digit would need a split
  // literal, as the \x escape would swallow that digit.
  auto r1 = rec("web01", "web01", "Prod\x1fWeb");
  auto r2 = rec("db", "db", "prod");
  auto r3 = rec("rdp", "rdp");
  // Only the label changes and the kind stays Ssh, so "SSH : 2, RDP : 1" in the summary shows that
  // it counts by label.
  r3.label = "RDP";
  ImportReport report = apply_import(d, "putty", "PuTTY", parsed({r1, r2, r3}, {"x (sans adresse)"}));
  EXPECT_EQ(report.created, 3u);
  EXPECT_EQ(report.updated, 0u);
  EXPECT_EQ(report.folders_created, 3u);  // root, Prod, Web
  EXPECT_EQ(import_summary(report),
            "3 créée(s), 0 mise(s) à jour, 3 dossier(s) créé(s) — SSH : 2, RDP : 1 — 1 ligne(s) ignorée(s)");
  const Entry* root = by_key(d, "putty:root");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, "PuTTY");
  EXPECT_EQ(root->kind, EntryKind::Folder);
  // Folder keys hold the path in lower case, which is why the group prod of r2 lands in the same
  // folder as Prod of r1.
  const Entry* prod = by_key(d, "putty:group:prod");
  ASSERT_NE(prod, nullptr);
  EXPECT_EQ(prod->name, "Prod");  // case of the first record that named it
  EXPECT_EQ(prod->parent, root->id);
  const Entry* web = by_key(d, "putty:group:prod\x1fweb");
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->parent, prod->id);
  EXPECT_EQ(by_key(d, "putty:web01")->parent, web->id);
  EXPECT_EQ(by_key(d, "putty:db")->parent, prod->id);
  EXPECT_EQ(by_key(d, "putty:rdp")->parent, root->id);
  EXPECT_EQ(by_key(d, "putty:web01")->port, 22);
  ASSERT_FALSE(d.log.empty());
  EXPECT_EQ(d.log.back().text, "Import PuTTY : " + import_summary(report));
  expect_valid_tree(d);
}

TEST(ApplyImport, ReimportUpdatesAndKeepsWhatThePersonChanged) {
  Data d;
  auto a = rec("a", "a", "G");
  a.username = "alice";
  a.domain = "CORP";
  a.key_file = "/k/a";
  auto b = rec("b", "b", "G");
  b.username = "bob";
  apply_import(d, "moba", "MobaXterm", parsed({a, b}));

  // The person moves a, gives it a password and b a credential.
  Entry& ea = *by_key(d, "moba:a");
  ea.parent = std::nullopt;
  ea.password = SecretString("secret");
  ea.sensitivity = 2;
  Entry& eb = *by_key(d, "moba:b");
  // The test adds no credential 999; being bound is enough to make the import keep bob.
  eb.credential_id = 999;

  a.host = "new-host";
  a.name = "a2";
  a.port = 2222;
  a.username = "";
  a.domain = "";
  a.key_file = "";
  b.username = "other";
  ImportReport again = apply_import(d, "moba", "MobaXterm", parsed({a, b}));
  EXPECT_TRUE(import_summary(again).starts_with("0 créée(s), 2 mise(s) à jour, 0 dossier(s) créé(s) — "))
      << import_summary(again);
  const Entry& ea2 = *by_key(d, "moba:a");
  EXPECT_EQ(ea2.parent, std::nullopt);
  EXPECT_EQ(ea2.password.view(), "secret");
  EXPECT_EQ(ea2.sensitivity, 2);
  EXPECT_EQ(ea2.host, "new-host");
  EXPECT_EQ(ea2.name, "a2");
  EXPECT_EQ(ea2.port, 2222);
  EXPECT_EQ(ea2.username, "");  // no credential: the file's empty value wins
  EXPECT_EQ(ea2.domain, "");
  EXPECT_EQ(ea2.key_file, "/k/a");  // an empty key file leaves it
  EXPECT_EQ(by_key(d, "moba:b")->username, "bob");  // credential bound: user kept
  EXPECT_EQ(by_key(d, "moba:b")->credential_id, 999u);
  expect_valid_tree(d);
}

TEST(ApplyImport, DeletedRootIsMadeAgainAndEntriesFoundWhereTheyAre) {
  Data d;
  apply_import(d, "remmina", "Remmina", parsed({rec("a", "a", "G")}));
  Entry& a = *by_key(d, "remmina:a");
  a.parent = std::nullopt;  // moved out before the folders are deleted
  // Root and G both go. Had a still been inside G, its parent would now name a missing id.
  std::erase_if(d.entries, [](const Entry& e) { return e.kind == EntryKind::Folder; });
  ImportReport r = apply_import(d, "remmina", "Remmina", parsed({rec("a", "a", "G")}));
  // Both folders come back although a stays at the top level, outside them.
  EXPECT_EQ(r.folders_created, 2u);
  EXPECT_EQ(r.created, 0u);
  EXPECT_EQ(r.updated, 1u);
  EXPECT_EQ(by_key(d, "remmina:a")->parent, std::nullopt);
  expect_valid_tree(d);
}

TEST(ApplyImport, RepeatedKeysGetOccurrenceSuffixes) {
  Data d;
  apply_import(d, "putty", "PuTTY", parsed({rec("w", "web01"), rec("w", "web01"), rec("w", "web01")}));
  EXPECT_NE(by_key(d, "putty:web01"), nullptr);
  EXPECT_NE(by_key(d, "putty:web01#2"), nullptr);
  EXPECT_NE(by_key(d, "putty:web01#3"), nullptr);
  // BeyondTrust keys already carry their tag.
  ImportRecord bt = rec("n", "bt:remote rdp:n:h");
  apply_import(d, "bt", "BeyondTrust", parsed({bt, bt}));
  EXPECT_NE(by_key(d, "bt:remote rdp:n:h"), nullptr);
  EXPECT_NE(by_key(d, "bt:remote rdp:n:h#2"), nullptr);
}

TEST(ApplyImport, KeysThatNameTheImportsOwnFoldersNeverTouchThem) {
  // "Host root" in an ssh config, a PuTTY session named "group:x", a BeyondTrust table titled
  // "group": none of them may turn a folder into a session.
  struct Case {
    // Joined plainly, putty and group:prod give putty:group:prod, the key of the folder that the
    // same record's group Prod needs.
    std::string tag;
    std::string key;
    std::string group;
  } cases[] = {
      {"sshcfg", "root", ""},
      {"putty", "group:prod", "Prod"},
      {"putty", "~root", ""},
      {"bt", "bt:group:n:h", "Prod"},
      {"bt", "bt:root", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Data d;
    ImportRecord r = rec("session", c.key, c.group);
    // The second round must find the session under the key stored in the first, or it would count
    // as created again.
    for (int round = 0; round < 2; ++round) {
      ImportReport report = apply_import(d, c.tag, "Outil", parsed({r, rec("other", "other", c.group)}));
      EXPECT_EQ(report.created, round == 0 ? 2u : 0u);
      EXPECT_EQ(report.updated, round == 0 ? 0u : 2u);
      std::size_t folders = 0, sessions = 0;
      for (const Entry& e : d.entries) (e.kind == EntryKind::Folder ? folders : sessions)++;
      EXPECT_EQ(sessions, 2u);
      EXPECT_EQ(folders, c.group.empty() ? 1u : 2u);
      const Entry* root = by_key(d, c.tag + ":root");
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(root->kind, EntryKind::Folder);
      EXPECT_EQ(root->name, "Outil");
      expect_valid_tree(d);
    }
  }
}

TEST(ApplyImport, EmptyGroupPiecesAndDeepGroups) {
  Data d;
  std::string deep;
  // A hundred levels are more than the 64 ancestors expect_valid_tree accepts, so the import has
  // to cut the nesting short.
  for (int i = 0; i < 100; ++i) deep += "L" + std::to_string(i) + "\x1f";
  // The group of a splits into empty or blank pieces; none makes a folder, so a sits directly
  // under the root.
  apply_import(d, "mrng", "mRemoteNG", parsed({rec("a", "a", " \x1f\x1f  \x1f"), rec("deep", "deep", deep)}));
  EXPECT_EQ(by_key(d, "mrng:a")->parent, by_key(d, "mrng:root")->id);
  expect_valid_tree(d);
}

TEST(ImportSessionsFrom, NothingFound) {
  Data d;
  auto r = apply_parsed(d, ImportSource::PuTTY, parsed({}, {"a (sans adresse)", "b", "c"}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Aucune session importable (3 ignorée(s) : a (sans adresse)…)");
  r = apply_parsed(d, ImportSource::PuTTY, parsed({}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Aucune session trouvée dans ce fichier");
  r = apply_parsed(d, ImportSource::PuTTY, fail("Lecture impossible : x"));
  EXPECT_EQ(r.error(), "Lecture impossible : x");
  // None of the three failed calls left a trace, not even a root folder.
  EXPECT_TRUE(d.entries.empty());
  EXPECT_TRUE(d.log.empty());
}

}  // namespace
}  // namespace calv

namespace calv {
namespace {

TEST(ApplyImport, EntriesOfTheWrongKindUnderImportKeys) {
  // A damaged or edited file: the root key on a session, a record's key on a folder that holds
  // entries. Neither receives what it cannot hold.
  Data d;
  Entry fake_root;
  fake_root.id = alloc_entry_id(d);
  fake_root.kind = EntryKind::Ssh;
  fake_root.source_key = "putty:root";
  d.entries.push_back(fake_root);
  Entry folder;
  folder.id = alloc_entry_id(d);
  folder.kind = EntryKind::Folder;
  folder.source_key = "putty:web01";
  d.entries.push_back(folder);
  Entry child;
  child.id = alloc_entry_id(d);
  // With a child inside, turning the folder into a session would give the child a parent that is
  // no folder.
  child.parent = folder.id;
  child.kind = EntryKind::Ssh;
  d.entries.push_back(child);
  ImportReport r = apply_import(d, "putty", "PuTTY", ParsedSessions{{imported_entry("SSH", EntryKind::Ssh, "web01", "h", 0, "web01")}, {}});
  // A session is added beside the folder holding its key, and a real root folder beside the false
  // one.
  EXPECT_EQ(r.created, 1u);
  EXPECT_EQ(r.folders_created, 1u);
  EXPECT_EQ(d.entries[1].kind, EntryKind::Folder);
  EXPECT_EQ(d.entries[0].kind, EntryKind::Ssh);
  expect_valid_tree(d);
  // The second run must find what the first one added, past the two misleading entries that come
  // earlier in the list.
  r = apply_import(d, "putty", "PuTTY", ParsedSessions{{imported_entry("SSH", EntryKind::Ssh, "web01", "h", 0, "web01")}, {}});
  EXPECT_EQ(r.created, 0u);
  EXPECT_EQ(r.folders_created, 0u);
}

}  // namespace
}  // namespace calv
