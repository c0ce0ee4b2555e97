// Bulk insert of imported entries and merge of a whole data set.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "base/clock.hpp"
#include "model/import_merge.hpp"
#include "model/tree_fixtures.hpp"

namespace calv {
namespace {

using testing::add;
using testing::find;
using testing::make_entry;
using Opt = std::optional<std::uint64_t>;
// Pins down how entries from outside join an existing data set: they go under a new folder, get
// fresh ids, and have their parent and credential links rewritten to match. Tables cover link
// repair, cycles and vault matching, and a random test compares the cycle repair with a plain
// reference walk. Most tests call insert_imported directly; the last two go through
// insert_entries_file and merge_data, which treat vault_id differently. List order matters
// throughout, since ids are handed out by position and a cycle is cut at its first listed entry.
constexpr auto R = EntryKind::Rdp;
constexpr auto F = EntryKind::Folder;

// Gives the entry recognisable values (order 7, password "kept", a negative creation time), so
// that an insert which reset a member instead of carrying it over would show.
Entry imported(std::uint64_t id, Opt parent, Opt credential = {}) {
  Entry e = make_entry(id, parent, R, "e" + std::to_string(id), 7);
  e.credential_id = credential;
  e.password.assign("kept");
  e.created = -5;
  return e;
}

TEST(InsertImported, NewFolderFreshIdsAndRewrittenLinks) {
  FakeClock clock(1'800'000'000);
  Data d;
  // next_id is the last id handed out and may lag behind the entries. Here it is 7 while entry 12
  // exists, so numbering goes on from 12: the folder takes 13, the entries 14 to 16, and next_id
  // ends at 16.
  d.next_id = 7;
  add(d, 12, {}, F, "existing");
  const std::uint64_t folder = insert_imported(d, {imported(1, {}), imported(2, 1), imported(3, 1)}, "Import", clock);
  EXPECT_EQ(folder, 13u);
  EXPECT_EQ(d.next_id, 16u);
  ASSERT_EQ(d.entries.size(), 5u);

  // Comparing the whole folder entry also catches a stray parent or a wrong time stamp; both times
  // must come from the clock passed in.
  Entry expected_folder;
  expected_folder.id = 13;
  expected_folder.kind = F;
  expected_folder.name = "Import";
  expected_folder.port = 0;
  expected_folder.created = expected_folder.modified = 1'800'000'000;
  EXPECT_EQ(d.entries[1], expected_folder);

  // The entry without a parent goes under folder 13. The other two named incoming id 1, which
  // became 14, so their parent is now 14.
  struct Row {
    std::uint64_t id;
    Opt parent;
  } rows[] = {{14, 13}, {15, 14}, {16, 14}};
  for (std::size_t i = 0; i < 3; ++i) {
    // Index 0 holds the existing entry and index 1 the folder, so the imported ones start at 2.
    const Entry& e = d.entries[2 + i];
    EXPECT_EQ(e.id, rows[i].id);
    EXPECT_EQ(e.parent, rows[i].parent) << e.id;
    EXPECT_EQ(e.order, 7u) << "other members are taken over";
    EXPECT_EQ(e.password.view(), "kept");
    EXPECT_EQ(e.created, -5);
    EXPECT_EQ(e.name, "e" + std::to_string(i + 1));
  }
}

// Each case: incoming entries as (id, parent, credential); expected (parent, credential) of each
// appended entry, written as offsets from the folder id (0 = the folder, -1 = none).
TEST(InsertImported, LinkRepairTable) {
  struct In {
    std::uint64_t id;
    Opt parent;
    Opt credential;
  };
  struct Out {
    int parent;
    int credential;
  };
  // The two kinds of link fail differently: a parent that cannot be kept falls back to the folder,
  // while a credential that cannot be matched becomes none.
  struct Case {
    const char* what;
    std::vector<In> in;
    std::vector<Out> out;
  } cases[] = {
      {"a parent outside the list and a parent that is the entry itself", {{1, 40, {}}, {2, 2, {}}}, {{0, -1}, {0, -1}}},
      {"a credential inside the list follows, one outside is dropped",
       {{1, {}, {}}, {2, {}, 1}, {3, {}, 99}},
       {{0, -1}, {0, 1}, {0, -1}}},
      {"two entries with the same incoming id: links follow the first",
       {{5, {}, {}}, {5, {}, {}}, {6, 5, 5}},
       {{0, -1}, {0, -1}, {1, 1}}},
      {"a duplicate id naming itself as parent maps to the first",
       {{5, {}, {}}, {5, 5, {}}},
       {{0, -1}, {1, -1}}},
      {"a two-entry cycle is cut at the first", {{1, 2, {}}, {2, 1, {}}}, {{0, -1}, {1, -1}}},
      {"a three-entry cycle listed from its middle", {{2, 3, {}}, {1, 2, {}}, {3, 1, {}}}, {{0, -1}, {1, -1}, {2, -1}}},
      {"an entry under a cycle listed first is cut, then the cycle",
       {{9, 1, {}}, {1, 2, {}}, {2, 1, {}}},
       {{0, -1}, {0, -1}, {2, -1}}},
      {"a cycle member listed first frees the entries hanging below it",
       {{1, 2, {}}, {9, 1, {}}, {2, 1, {}}},
       {{0, -1}, {1, -1}, {1, -1}}},
      {"a chain below a cycle, bottom first: each is cut on its own",
       {{8, 7, {}}, {7, 1, {}}, {1, 2, {}}, {2, 1, {}}},
       {{0, -1}, {0, -1}, {0, -1}, {3, -1}}},
  };
  // Entry 3 is already there, so the folder gets 4 and incoming entry k gets 5 + k. In the last
  // case the parent offsets 0, 0, 0, 3 mean that three entries sit under the folder and the fourth
  // under the third, id 7: cutting the third already opened the cycle.
  for (const Case& c : cases) {
    Data d;
    add(d, 3, {}, F, "mine");
    std::vector<Entry> in;
    for (const In& i : c.in) in.push_back(imported(i.id, i.parent, i.credential));
    const std::uint64_t folder = insert_imported(d, in, "Import");
    EXPECT_EQ(folder, 4u) << c.what;
    ASSERT_EQ(d.entries.size(), 2 + c.out.size()) << c.what;
    for (std::size_t k = 0; k < c.out.size(); ++k) {
      const Entry& e = d.entries[2 + k];
      EXPECT_EQ(e.id, folder + 1 + k) << c.what;
      EXPECT_EQ(e.parent, Opt(folder + c.out[k].parent)) << c.what << " #" << k;
      // The -1 has to be tested before the addition, which would otherwise turn it into id 3, the
      // entry that was there before.
      const Opt cred = c.out[k].credential < 0 ? Opt() : Opt(folder + c.out[k].credential);
      EXPECT_EQ(e.credential_id, cred) << c.what << " #" << k;
    }
  }
}

TEST(InsertImported, EmptyListMakesAnEmptyFolder) {
  Data d;
  // With no entries to look at, next_id alone sets the start: the folder takes 5, not 4.
  d.next_id = 4;
  EXPECT_EQ(insert_imported(d, {}, "Vide"), 5u);
  EXPECT_EQ(d.next_id, 5u);
  ASSERT_EQ(d.entries.size(), 1u);
  EXPECT_EQ(d.entries[0].name, "Vide");
  EXPECT_EQ(d.entries[0].parent, std::nullopt);
}

TEST(InsertImported, NeverWrapsIdsPastTheLargest) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Data d;
  // Only one id is left above this one, and the folder takes it. Counting on would wrap to 0, so
  // the other ids come from the lowest gaps: 1 and 3 are in use, which gives 2, 4 and 5.
  add(d, kMax - 1, {}, F, "high");
  add(d, 1, {}, F, "one");
  add(d, 3, {}, F, "three");
  const std::uint64_t folder = insert_imported(d, {imported(1, {}), imported(2, 1), imported(3, 2)}, "Import");
  EXPECT_EQ(folder, kMax);
  EXPECT_EQ(d.next_id, kMax);
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 4; i < d.entries.size(); ++i) ids.push_back(d.entries[i].id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 4, 5}));
  // Links must follow the gap ids too: incoming 1 became 2 and incoming 2 became 4.
  EXPECT_EQ(d.entries[4].parent, Opt(kMax));
  EXPECT_EQ(d.entries[5].parent, Opt(2));
  EXPECT_EQ(d.entries[6].parent, Opt(4));
}

// The cycle repair written as plainly as possible: walk up from each entry in turn, and cut the
// entry when the walk never leaves the imported entries. The real one must agree with it.
void reference_cut(std::vector<Entry>& entries, std::size_t first, std::uint64_t folder) {
  const std::size_t n = entries.size() - first;
  std::unordered_map<std::uint64_t, std::size_t> index;
  // The folder lies before first and so stays out of the index, which is why a walk that reaches
  // it ends.
  for (std::size_t j = first; j < entries.size(); ++j) index.emplace(entries[j].id, j);
  for (std::size_t j = first; j < entries.size(); ++j) {
    std::size_t count = 0;
    Opt cur = entries[j].parent;
    while (cur && index.contains(*cur)) {
      // A walk without repeats passes fewer than n imported parents, so a count above n proves a
      // cycle. The entry is cut even if it only hangs below that cycle.
      if (++count > n) {
        entries[j].parent = folder;
        break;
      }
      // This reads the current parent, so earlier cuts count. With 1 under 2 and 2 under 1,
      // cutting the first lets the walk from the second end at the folder, and the second keeps
      // its parent.
      cur = entries[index[*cur]].parent;
    }
  }
}

TEST(InsertImported, CycleRepairAgreesWithTheStepByStepWalk) {
  std::mt19937_64 rng(42);
  const FakeClock clock;  // both inserts stamp the folder with the same time
  for (int round = 0; round < 3000; ++round) {
    // Short lists with ids from the same small range make repeated ids, self-links and cycles
    // frequent.
    const std::uint64_t n = 1 + rng() % 12;
    std::vector<Entry> in;
    for (std::uint64_t i = 0; i < n; ++i) {
      Opt parent;
      if (rng() % 6) parent = 1 + rng() % (n + 1);  // sometimes outside the list
      in.push_back(imported(1 + rng() % n, parent));  // ids may repeat
    }
    Data fast;
    insert_imported(fast, in, "x", clock);
    // The reference: insert without repair by hand, then repair step by step.
    Data slow;
    // Only the parents are recomputed below. The ids and other members come from the same function
    // as in fast, so the final comparison is a test of the parent repair.
    insert_imported(slow, in, "x", clock);
    for (std::size_t j = 1; j < slow.entries.size(); ++j) {
      Opt p = in[j - 1].parent;
      // Recompute the rewritten parent before any cut.
      Opt mapped;
      // The folder has id 1, so in[k] became 2 + k. The search stops at the first match because
      // links to a repeated id follow its first entry.
      for (std::size_t k = 0; k < in.size(); ++k)
        if (p && in[k].id == *p) {
          mapped = 2 + k;
          break;
        }
      // Self-links are recognised by the new id: a repeated entry that names its own old id maps
      // to the first one and keeps that link.
      slow.entries[j].parent = (mapped && *mapped != slow.entries[j].id) ? mapped : Opt(1);
    }
    reference_cut(slow.entries, 1, 1);
    ASSERT_EQ(fast, slow) << "round " << round;
  }
}

TEST(InsertEntriesFile, DropsForeignVaultBindingsButKeepsReferences) {
  Data d;
  VaultConn v;
  v.id = 1;
  d.settings.vaults.push_back(v);
  Entry e = imported(1, {});
  // Id 1 also names a connection in d, so the binding would look valid here. It must go all the
  // same, as the number was given out by another data set.
  e.vault_id = 1;
  e.vault_ref = "secret/path";
  insert_entries_file(d, {e}, "Import");
  ASSERT_EQ(d.entries.size(), 2u);
  EXPECT_EQ(d.entries[1].vault_id, std::nullopt);
  EXPECT_EQ(d.entries[1].vault_ref, "secret/path");
}

// The name is built from the id, so connections that are expected to match can still differ in
// name, which shows that the name plays no part.
VaultConn conn(std::uint64_t id, VaultKind kind, std::string url, std::string user) {
  VaultConn v;
  v.id = id;
  v.kind = kind;
  v.url = std::move(url);
  v.user = std::move(user);
  v.name = "c" + std::to_string(id);
  return v;
}

TEST(MergeData, VaultConnectionsAreMatchedByKindUrlAndUser) {
  struct Case {
    const char* what;
    std::vector<VaultConn> mine;
    std::vector<VaultConn> theirs;
    std::vector<Opt> entry_vaults;     // vault_id of the incoming entries
    std::vector<std::uint64_t> ids;    // connection ids after the merge
    std::vector<Opt> expected_vaults;  // vault_id of the inserted entries
  };
  const auto H = VaultKind::HashiCorp;
  const auto B = VaultKind::Bitwarden;
  // An incoming vault_id is resolved through the incoming connections, not through mine: with none
  // incoming, id 1 becomes none although mine has a connection 1. In the last case the first
  // connection 5 matches 3, the second is appended as 4, and the entry ends up with 4.
  const std::vector<Case> cases = {
      {"same kind, address and user: reused", {conn(4, H, "https://v", "u")}, {conn(9, H, "https://v", "u")}, {9}, {4}, {4}},
      {"another user: appended with the next id",
       {conn(4, H, "https://v", "u")},
       {conn(9, H, "https://v", "other")},
       {9},
       {4, 5},
       {5}},
      {"into none: 1, 2, 3 in order",
       {},
       {conn(7, H, "https://v", "u"), conn(8, B, "https://v", "u"), conn(9, H, "https://w", "u")},
       {9, 7, 8},
       {1, 2, 3},
       {3, 1, 2}},
      {"a match with a connection added earlier in the merge",
       {},
       {conn(7, H, "https://v", "u"), conn(8, H, "https://v", "u")},
       {8},
       {1},
       {1}},
      {"URL compared byte for byte", {conn(1, H, "https://v", "u")}, {conn(1, H, "https://v/", "u")}, {1}, {1, 2}, {2}},
      {"an id naming no connection, or none", {conn(1, H, "a", "b")}, {}, {1, {}}, {1}, {{}, {}}},
      {"two incoming connections with one id: the later wins",
       {conn(3, H, "x", "y")},
       {conn(5, H, "x", "y"), conn(5, B, "x", "y")},
       {5},
       {3, 4},
       {4}},
  };
  for (const Case& c : cases) {
    Data d;
    d.settings.vaults = c.mine;
    Data other;
    other.settings.vaults = c.theirs;
    // Neither this counter nor the log line may reach the result; both are checked below.
    other.next_id = 1000;
    other.log.push_back(LogLine{1, "dropped", false});
    for (std::size_t i = 0; i < c.entry_vaults.size(); ++i) {
      Entry e = imported(i + 1, {});
      e.vault_id = c.entry_vaults[i];
      other.entries.push_back(e);
    }
    merge_data(d, other, "Fusion");
    std::vector<std::uint64_t> ids;
    for (const VaultConn& v : d.settings.vaults) ids.push_back(v.id);
    EXPECT_EQ(ids, c.ids) << c.what;
    ASSERT_EQ(d.entries.size(), 1 + c.expected_vaults.size()) << c.what;
    EXPECT_EQ(d.entries[0].name, "Fusion");
    for (std::size_t i = 0; i < c.expected_vaults.size(); ++i)
      EXPECT_EQ(d.entries[1 + i].vault_id, c.expected_vaults[i]) << c.what << " #" << i;
    EXPECT_TRUE(d.log.empty()) << c.what;
    // d starts without entries, so the folder gets id 1 and each inserted entry adds one.
    EXPECT_EQ(d.next_id, 1 + c.expected_vaults.size()) << c.what;
  }
}

}  // namespace
}  // namespace calv
