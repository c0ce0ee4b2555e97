// The flat entry list seen as a tree: ids, sibling order, moves, descendants, paths, pickers,
// targets and search, including damaged trees with parent cycles.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model/tree_ops.hpp"
#include "model/tree_fixtures.hpp"

namespace calv {
namespace {

using testing::add;
using testing::find;
using Ids = std::vector<std::uint64_t>;
constexpr auto F = EntryKind::Folder;
constexpr auto R = EntryKind::Rdp;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Copies the span into a vector, so that it can be compared with an expected list and printed on
// failure.
Ids as_ids(std::span<const std::uint64_t> ids) { return Ids(ids.begin(), ids.end()); }

// The new id is one more than the larger of `next_id` and the largest id in the list. `next_id`
// then holds the id just given, not the one to come.
TEST(AllocEntryId, CountsOnFromTheLargestIdOrNextId) {
  Data d;
  EXPECT_EQ(alloc_entry_id(d), 1u);
  EXPECT_EQ(alloc_entry_id(d), 2u);
  EXPECT_EQ(d.next_id, 2u);

  Data hand_edited;
  // `next_id` lags behind the list here: 3 against id 10. Counting on from 3 would sooner or later
  // reach 4 and 10, which are taken.
  hand_edited.next_id = 3;
  add(hand_edited, 10, {}, R, "x");
  add(hand_edited, 4, {}, R, "y");
  EXPECT_EQ(alloc_entry_id(hand_edited), 11u);
  EXPECT_EQ(hand_edited.next_id, 11u);

  Data ahead;
  // The opposite case: `next_id` is ahead of the list, so 40 decides and the gap after 10 stays
  // unused.
  ahead.next_id = 40;
  add(ahead, 10, {}, R, "x");
  EXPECT_EQ(alloc_entry_id(ahead), 41u);
}

TEST(AllocEntryId, ReadsOnlyWhatWasAppendedSinceTheLastCallYetSeesEveryIdAdded) {
  Data d;
  // The id is allocated before the entry is appended, so each call sees the entries of the earlier
  // rounds and the ids run from 1 to 5.
  for (int i = 0; i < 5; ++i) add(d, alloc_entry_id(d), {}, R, "x");
  EXPECT_EQ(d.next_id, 5u);
  // Appended by hand after the last call (an import's entries, a test's): still counted.
  add(d, 40, {}, R, "ajoutée");
  EXPECT_EQ(alloc_entry_id(d), 41u);
  // Entries removed, then others appended: the shorter list is read again from its start.
  d.entries.erase(d.entries.begin(), d.entries.begin() + 4);
  add(d, 90, {}, R, "après suppression");
  EXPECT_EQ(alloc_entry_id(d), 91u);
  // A copy carries the mark and allocates as the original would.
  Data copy = d;
  // The two calls work on separate objects, so both give 92 whichever runs first.
  EXPECT_EQ(alloc_entry_id(copy), alloc_entry_id(d));
}

TEST(AllocEntryId, NeverWrapsOntoAnIdInUse) {
  Data d;
  // With the largest possible id in use, adding one would wrap to 0. Allocation then looks for the
  // smallest free id instead: 1, 2 and 4 are taken, so 3 comes first and 5 after it.
  add(d, kMax, {}, R, "last");
  add(d, 1, {}, R, "a");
  add(d, 2, {}, R, "b");
  add(d, 4, {}, R, "c");
  EXPECT_EQ(alloc_entry_id(d), 3u);
  EXPECT_EQ(d.next_id, kMax - 0) << "next_id only grows";
  add(d, 3, {}, R, "d");
  EXPECT_EQ(alloc_entry_id(d), 5u);

  Data empty;
  // The same fallback applies when only `next_id` is at the limit: the list is empty, so id 1 is
  // free.
  empty.next_id = kMax;
  EXPECT_EQ(alloc_entry_id(empty), 1u);
}

TEST(ChildrenIds, SortsByManualPositionThenFoldersThenLowerCasedNameThenPlace) {
  Data d;
  add(d, 1, {}, EntryKind::Ssh, "b");
  add(d, 2, {}, F, "A");
  add(d, 3, {}, R, "c", 2);
  add(d, 4, {}, R, "d", 1);
  // Positions 1 and 2 put entries 4 and 3 first. The others have order 0, which sorts after any
  // manual position, and among them folder 2 precedes entry 1.
  EXPECT_EQ(children_ids(d, std::nullopt), (Ids{4, 3, 2, 1}));

  Data ties;
  // The three names lower to the same "même", so nothing but their place in the list can order
  // them.
  add(ties, 1, 9, R, "Même");
  add(ties, 2, 9, R, "même");
  add(ties, 3, 9, R, "MÊME");
  add(ties, 4, 8, R, "other group");
  EXPECT_EQ(children_ids(ties, 9), (Ids{1, 2, 3})) << "equal keys keep list order";
  EXPECT_EQ(children_ids(ties, 8), (Ids{4})) << "a parent id that names no entry still lists";
  EXPECT_TRUE(children_ids(ties, std::nullopt).empty());
  EXPECT_TRUE(children_ids(ties, 77).empty());

  Data names;
  add(names, 1, {}, R, "écran");
  add(names, 2, {}, R, "Zèbre");
  add(names, 3, {}, R, "abc");
  add(names, 4, {}, R, "AB");
  add(names, 5, {}, R, "ÉCRAN");
  add(names, 6, {}, F, "zz");
  // Folders first; then bytes of the lower-cased names: "ab" before "abc", "zèbre" before
  // "écran" (0x7A < 0xC3).
  EXPECT_EQ(children_ids(names, std::nullopt), (Ids{6, 4, 3, 2, 1, 5}));

  // The index of every group gives the same lists.
  const ChildrenIndex by_names(names);
  EXPECT_EQ(as_ids(by_names.children(std::nullopt)), (Ids{6, 4, 3, 2, 1, 5}));
  const ChildrenIndex by_ties(ties);
  EXPECT_EQ(as_ids(by_ties.children(9)), (Ids{1, 2, 3}));
  EXPECT_EQ(as_ids(by_ties.children(8)), (Ids{4}));
  EXPECT_TRUE(by_ties.children(std::nullopt).empty());
  EXPECT_TRUE(by_ties.children(77).empty());
}

// A small tree used by the move tests:
//   1 Production (folder)      5 Recette (folder)     8 Note (RDP)
//     2 Web (RDP)                 6 a (RDP)
//     3 Sub (folder)              7 b (RDP)
//       4 Deep (folder)
//         9 Leaf (RDP)
Data move_tree() {
  // Only entries 6 and 7 have manual positions, 4 and 9. The gap between them makes it visible
  // whether a move renumbered their group.
  Data d;
  add(d, 1, {}, F, "Production");
  add(d, 2, 1, R, "Web");
  add(d, 3, 1, F, "Sub");
  add(d, 4, 3, F, "Deep");
  add(d, 5, {}, F, "Recette");
  add(d, 6, 5, R, "a", 4);
  add(d, 7, 5, R, "b", 9);
  add(d, 8, {}, R, "Note");
  add(d, 9, 4, R, "Leaf");
  return d;
}

TEST(MoveEntry, RefusesInOrderAndChangesNothing) {
  // Several rows break more than one rule, and the expected text shows which check speaks first:
  // missing entry, missing destination, destination not a folder, then own content. In the first
  // row both ids are missing and the entry is the one reported.
  struct Case {
    std::uint64_t id;
    std::optional<std::uint64_t> target;
    Placement placement;
    const char* error;
  } cases[] = {
      {99, 98, Placement::Into, "Entrée introuvable"},
      {99, std::nullopt, Placement::Into, "Entrée introuvable"},
      {2, 98, Placement::Into, "Destination introuvable"},
      {2, 98, Placement::Before, "Destination introuvable"},
      {1, 8, Placement::Into, "Seul un dossier peut contenir d'autres éléments"},
      // The target is inside the moved entry and not a folder: the folder check comes first.
      {1, 9, Placement::Into, "Seul un dossier peut contenir d'autres éléments"},
      {1, 4, Placement::Into, "« Production » ne peut pas aller dans son propre contenu"},
      {1, 3, Placement::Into, "« Production » ne peut pas aller dans son propre contenu"},
      {1, 2, Placement::Before, "« Production » ne peut pas aller dans son propre contenu"},
      {1, 9, Placement::After, "« Production » ne peut pas aller dans son propre contenu"},
      {3, 9, Placement::Before, "« Sub » ne peut pas aller dans son propre contenu"},
  };
  for (const Case& c : cases) {
    Data d = move_tree();
    // The whole Data is compared afterwards, so a refused move may not leave even a changed
    // position or `next_id` behind.
    const Data before = d;
    auto r = move_entry(d, c.id, c.target, c.placement);
    // `error()` may be read only when there is no value, so this check has to stop the test.
    ASSERT_FALSE(r.has_value()) << c.id;
    EXPECT_EQ(r.error(), c.error) << c.id;
    EXPECT_EQ(d, before) << c.id;
  }
}

TEST(MoveEntry, OntoItselfSucceedsUnchanged) {
  // Entry 2 is not a folder, yet Into succeeds: moving onto itself is settled before the folder
  // check.
  for (Placement p : {Placement::Before, Placement::After, Placement::Into}) {
    Data d = move_tree();
    const Data before = d;
    EXPECT_TRUE(move_entry(d, 2, 2, p).has_value());
    EXPECT_EQ(d, before);
  }
}

// Each row starts from a fresh `move_tree`. The first shows that without a target the placement
// doesn't matter: Before still puts the entry last at the root.
TEST(MoveEntry, PlacesAndRenumbersTheDestinationGroup) {
  struct Case {
    const char* what;
    std::uint64_t id;
    std::optional<std::uint64_t> target;
    Placement placement;
    std::optional<std::uint64_t> parent;  // expected new parent
    Ids group;                            // expected order of the destination group
  } cases[] = {
      {"no target: last at the root", 2, std::nullopt, Placement::Before, std::nullopt, {1, 5, 8, 2}},
      {"into a folder: last among its children", 8, 5, Placement::Into, 5, {6, 7, 8}},
      {"before a sibling of another group", 8, 7, Placement::Before, 5, {6, 8, 7}},
      {"after the last", 8, 7, Placement::After, 5, {6, 7, 8}},
      {"after its own next sibling", 5, 8, Placement::After, std::nullopt, {1, 8, 5}},
      {"before its own previous sibling", 8, 5, Placement::Before, std::nullopt, {1, 8, 5}},
      {"before the first", 9, 6, Placement::Before, 5, {9, 6, 7}},
      {"a leaf up to the root", 9, 1, Placement::After, std::nullopt, {1, 9, 5, 8}},
      {"a folder into a folder elsewhere", 3, 5, Placement::Into, 5, {6, 7, 3}},
  };
  for (const Case& c : cases) {
    Data d = move_tree();
    ASSERT_TRUE(move_entry(d, c.id, c.target, c.placement).has_value()) << c.what;
    EXPECT_EQ(find(d, c.id)->parent, c.parent) << c.what;
    EXPECT_EQ(children_ids(d, c.parent), c.group) << c.what;
    // Positions run from 1 without gaps, in the new order. Placing 8 before 7 turns the group's 4
    // and 9 into 1 for entry 6, 2 for entry 8 and 3 for entry 7.
    for (std::size_t k = 0; k < c.group.size(); ++k) EXPECT_EQ(find(d, c.group[k])->order, k + 1) << c.what;
  }
}

TEST(MoveEntry, OldSiblingsKeepTheirPositionsWithGaps) {
  Data d = move_tree();
  // Entry 6 goes to the root, so the root group is renumbered. The group it left is not: 7 keeps
  // position 9 although it is now alone.
  ASSERT_TRUE(move_entry(d, 6, 8, Placement::After).has_value());
  EXPECT_EQ(find(d, 7)->order, 9u);
  EXPECT_EQ(children_ids(d, 5), (Ids{7}));
}

TEST(ResetManualOrder, ClearsDescendantsButNotTheFolder) {
  Data d = move_tree();
  // Every entry starts at 5, so one that was cleared can be told from one that was left alone.
  for (Entry& e : d.entries) e.order = 5;
  reset_manual_order(d, 1);
  for (const Entry& e : d.entries) {
    // Entries 2 and 3 are children of 1, 4 is under 3 and 9 under 4. Folder 1 keeps its 5, because
    // its position belongs to the group it stands in.
    const bool below = e.id == 2 || e.id == 3 || e.id == 4 || e.id == 9;
    EXPECT_EQ(e.order, below ? 0u : 5u) << e.id;
  }
  const Data before = d;
  // An id that names no entry clears nothing, whereas no id at all, as below, clears the whole
  // tree.
  reset_manual_order(d, 1234);
  EXPECT_EQ(d, before);
  reset_manual_order(d, std::nullopt);
  for (const Entry& e : d.entries) EXPECT_EQ(e.order, 0u);
}

TEST(SubtreeIds, ChildrenInListOrderThenDepthFirstFromTheLast) {
  Data d = move_tree();
  EXPECT_EQ(subtree_ids(d, 1), (Ids{2, 3, 4, 9}));
  add(d, 10, 1, R, "later child");
  add(d, 11, 2, R, "under Web");
  // The children of 1 come first: 2, 3, 10. The walk then goes on from the last: 10 has none, 3
  // adds 4, 4 adds 9, and finally 2 adds 11.
  EXPECT_EQ(subtree_ids(d, 1), (Ids{2, 3, 10, 4, 9, 11}));
  EXPECT_TRUE(subtree_ids(d, 8).empty());
  EXPECT_TRUE(subtree_ids(d, 404).empty());
}

TEST(SubtreeIds, EndsOnDamagedTrees) {
  Data d;
  add(d, 1, 1, F, "self");
  add(d, 2, 3, F, "two");
  add(d, 3, 2, F, "three");
  add(d, 4, 3, R, "under the cycle");
  // The starting entry is never part of its own result, so a folder that is its own parent has
  // nothing below it.
  EXPECT_TRUE(subtree_ids(d, 1).empty());
  // Entries 2 and 3 are each other's parent. From 2 the walk finds 3, then 3's children 2 and 4; 2
  // is the start and is left out.
  EXPECT_EQ(subtree_ids(d, 2), (Ids{3, 4}));
  EXPECT_EQ(subtree_ids(d, 3), (Ids{2, 4}));
}

// Builds a single line of folders, f1 at the root and each next one inside the previous, so
// `depth` is also the id of the deepest.
Data chain(std::size_t depth) {
  Data d;
  for (std::uint64_t i = 1; i <= depth; ++i)
    add(d, i, i == 1 ? std::nullopt : std::optional<std::uint64_t>(i - 1), F, "f" + std::to_string(i));
  return d;
}

// Both ways of computing a path label, which must agree.
std::string label(const Data& d, std::uint64_t id) {
  // Compares the walk over the entry list with the one using an index, so every label checked
  // below tests both.
  std::string plain = entry_path_label(d, id);
  EXPECT_EQ(plain, entry_path_label(d, EntryIndex(d.entries), id)) << id;
  return plain;
}

TEST(EntryPathLabel, Table) {
  Data d = move_tree();
  add(d, 20, 5, F, "Sous");
  add(d, 21, 20, R, "x");
  add(d, 22, 404, R, "orphan");
  EXPECT_EQ(label(d, 8), "Racine");
  EXPECT_EQ(label(d, 1), "Racine");
  EXPECT_EQ(label(d, 404), "Racine");
  EXPECT_EQ(label(d, 22), "Racine") << "a missing ancestor ends the path";
  EXPECT_EQ(label(d, 7), "Recette");
  EXPECT_EQ(label(d, 21), "Recette › Sous");
  EXPECT_EQ(label(d, 9), "Production › Sub › Deep");

  Data deep = chain(70);
  add(deep, 100, 70, R, "bottom");
  std::string expected;
  // The walk stops after 65 ancestors and keeps the nearest ones: from f70 up to f6. The five
  // folders closest to the root are missing from the label.
  for (int i = 6; i <= 70; ++i) expected += (i == 6 ? "" : " › ") + ("f" + std::to_string(i));
  EXPECT_EQ(label(deep, 100), expected);

  Data self;
  add(self, 1, 1, F, "moi");
  std::string repeated;
  // The same limit ends the walk on a cycle, so a folder that is its own parent is named 65 times.
  for (int i = 0; i < 65; ++i) repeated += i ? " › moi" : "moi";
  EXPECT_EQ(label(self, 1), repeated);

  Data pair;
  add(pair, 1, 2, F, "a");
  add(pair, 2, 1, F, "b");
  // The path alternates between the two names. Its last name is the direct parent "b", and as 65
  // is odd the first one is "b" too.
  const std::string cyc = label(pair, 1);
  EXPECT_TRUE(cyc.starts_with("b › a › b")) << cyc;
  EXPECT_TRUE(cyc.ends_with("› b")) << cyc;
}

TEST(FolderChoices, LabelsAndOrder) {
  Data d;
  add(d, 1, {}, F, "Production");
  add(d, 2, 1, F, "Bases de données");
  add(d, 3, {}, F, "Racine");
  add(d, 4, 3, F, "Dedans");
  add(d, 5, {}, R, "not a folder");
  add(d, 6, {}, F, "écarts");
  add(d, 7, {}, F, "zone");
  add(d, 8, {}, F, "ZONE");
  add(d, 9, 404, F, "lost");
  using Choices = std::vector<std::pair<std::uint64_t, std::string>>;
  // The order is that of the lower-cased labels, by bytes, so "écarts" follows "zone", and the two
  // spellings of "zone" keep list order. "Dedans" has no prefix because its path, a folder named
  // "Racine", reads the same as the root's. "lost" has none because its parent is missing.
  EXPECT_EQ(folder_choices(d), (Choices{{4, "Dedans"},
                                        {9, "lost"},
                                        {1, "Production"},
                                        {2, "Production › Bases de données"},
                                        {3, "Racine"},
                                        {7, "zone"},
                                        {8, "ZONE"},
                                        {6, "écarts"}}));
}

TEST(TargetLabel, Table) {
  // The port is shown only when it is neither 0 nor the usual one of the kind. Tunnel and RustDesk
  // have no usual port here, so 22 and 21116 are written out.
  struct Case {
    EntryKind kind;
    std::uint16_t port;
    const char* expected;
  } cases[] = {
      {EntryKind::Rdp, 3389, "h"},       {EntryKind::Rdp, 0, "h"},          {EntryKind::Rdp, 3390, "h:3390"},
      {EntryKind::Ssh, 22, "h"},         {EntryKind::Ssh, 2222, "h:2222"},  {EntryKind::Vnc, 5900, "h"},
      {EntryKind::Telnet, 23, "h"},      {EntryKind::PowerShell, 5985, "h"}, {EntryKind::PowerShell, 5986, "h:5986"},
      {EntryKind::Tunnel, 22, "h:22"},   {EntryKind::Tunnel, 0, "h"},       {EntryKind::RustDesk, 21116, "h:21116"},
      {EntryKind::Web, 8080, "https://u"}, {EntryKind::Command, 22, "ls -l"}, {EntryKind::Folder, 22, ""},
      {EntryKind::Credential, 22, ""},
  };
  for (const Case& c : cases) {
    Entry e;
    e.kind = c.kind;
    e.port = c.port;
    // Host, url and command are all filled in, so the label shows which of them the kind selects.
    // A folder or credential uses none.
    e.host = "h";
    e.url = "https://u";
    e.command = "ls -l";
    EXPECT_EQ(target_label(e), c.expected) << name(c.kind) << " " << c.port;
  }
}

TEST(MatchesQuery, Table) {
  // Name, host, url, user name, tags and notes are searched. Command, domain, key file and
  // password are filled in to show that they are not.
  Entry e;
  e.name = "Écran atelier";
  e.host = "SRV-APP-01.exemple.test";
  e.url = "https://Supervision";
  e.username = "Opérateur";
  e.tags = {"Linux", "PROD"};
  e.notes = "Straße";
  e.command = "ipconfig /all";
  e.domain = "EXEMPLE-DOMAINE";
  e.key_file = "/home/k";
  e.password.assign("secretpw");
  // Case is ignored but spelling is not: "STRAẞE" lowers to "straße" and matches, while "strasse"
  // and "ecran" don't. "Racine" fails because the path label is no part of the search.
  struct Case {
    const char* query;
    bool hit;
  } cases[] = {
      {"", true},           {"ÉCRAN", true},     {"écran", true},     {"atelier", true},   {"app-01", true},
      {"supervision", true}, {"OPÉRATEUR", true}, {"linux", true},     {"prod", true},      {"STRASSE", false},
      {"strasse", false},   {"STRAẞE", true},    {"ipconfig", false}, {"domaine", false},  {"/home", false},
      {"secretpw", false},  {"ecran", false},    {"Racine", false},   {"atelier!", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_query(e, c.query), c.hit) << c.query;
    EXPECT_EQ(QueryMatcher(c.query).matches(e), c.hit) << c.query;
  }
}

// Walks up from `id` and reports whether it reaches the root or a missing parent; a tree
// without cycles does so within as many steps as it has entries.
bool reaches_root(const Data& d, const EntryIndex& index, std::uint64_t id) {
  std::optional<std::uint64_t> cur = id;
  // The bound ends the walk when the entry hangs below a cycle that it isn't part of. The walk
  // then never returns to `id`, and the loop runs out and reports false.
  for (std::size_t steps = 0; steps <= d.entries.size() + 1; ++steps) {
    const auto i = index.find(*cur);
    if (!i || !d.entries[*i].parent) return true;
    cur = d.entries[*i].parent;
    // Coming back to the start means that the entry is its own ancestor.
    if (*cur == id) return false;
  }
  return false;
}

TEST(MoveEntryProperty, RandomMovesNeverMakeAnEntryItsOwnAncestor) {
  // The fixed seed repeats the same moves each time the same build runs, so a failing step can be
  // reached again.
  std::mt19937_64 rng(20261216);
  for (int round = 0; round < 5; ++round) {  // 4,000 moves in all
    Data d;
    const std::uint64_t n = 40;
    for (std::uint64_t id = 1; id <= n; ++id) {
      std::optional<std::uint64_t> parent;
      // The parent is drawn from the smaller ids, so the starting tree has no cycle. About a third
      // of the entries stay at the root.
      if (id > 1 && rng() % 3) parent = 1 + rng() % (id - 1);
      add(d, id, parent, rng() % 2 ? F : R, "n" + std::to_string(rng() % 7), static_cast<std::uint32_t>(rng() % 3));
    }
    for (int step = 0; step < 800; ++step) {
      const std::uint64_t id = 1 + rng() % (n + 2);  // sometimes missing
      std::optional<std::uint64_t> target;
      // One move in eight has no target. Otherwise the target is between 1 and 42, where 41 and 42
      // name no entry.
      if (rng() % 8) target = 1 + rng() % (n + 2);
      const auto placement = static_cast<Placement>(rng() % 3);
      const Data before = d;
      auto r = move_entry(d, id, target, placement);
      if (!r) {
        ASSERT_EQ(d, before) << r.error();
        continue;
      }
      // A move onto itself changes nothing, so its group may still have gaps or equal positions.
      // The numbering is therefore checked only for a move to another target.
      if (target && *target != id) {
        const Entry* moved = find(d, id);
        const Ids group = children_ids(d, moved->parent);
        for (std::size_t k = 0; k < group.size(); ++k) ASSERT_EQ(find(d, group[k])->order, k + 1);
      }
      if (step % 50 == 0) {
        const ChildrenIndex index(d);
        // Parents 0 and 41 name no entry, so both ways of listing must agree on empty groups too.
        for (std::uint64_t p = 0; p <= n + 1; ++p)
          ASSERT_EQ(as_ids(index.children(p)), children_ids(d, p));
        ASSERT_EQ(as_ids(index.children(std::nullopt)), children_ids(d, std::nullopt));
      }
      // Moves change parents, so the whole tree is walked after every successful one. This reports
      // the step at which a cycle first appears.
      const EntryIndex index(d.entries);
      for (std::uint64_t e = 1; e <= n; ++e)
        ASSERT_TRUE(reaches_root(d, index, e)) << "entry " << e << " after step " << step;
      for (int probe = 0; probe < 4; ++probe) {
        const std::uint64_t e = 1 + rng() % n;
        const Ids below = subtree_ids(d, e);
        ASSERT_EQ(std::count(below.begin(), below.end(), e), 0);
        // The entry itself is left out, so at most 39 of the 40 can be below it.
        ASSERT_LT(below.size(), n);
      }
    }
  }
}

TEST(MoveEntryProperty, WalksEndOnDamagedTrees) {
  std::mt19937_64 rng(7);
  Data d;
  const std::uint64_t n = 30;
  // A parent may be any id from 1 to 30, the entry's own included, so chains can close on
  // themselves.
  for (std::uint64_t id = 1; id <= n; ++id) add(d, id, 1 + rng() % n, rng() % 4 ? F : R, "d" + std::to_string(id));
  find(d, 3)->parent = 3;  // a self-parent
  find(d, 4)->parent = 5;
  find(d, 5)->parent = 4;  // a two-entry cycle
  // The moves may succeed or be refused. What matters is that every call returns, including the
  // walks made from a random entry after each move.
  for (int step = 0; step < 2000; ++step) {
    std::optional<std::uint64_t> target;
    if (rng() % 8) target = 1 + rng() % n;
    (void)move_entry(d, 1 + rng() % n, target, static_cast<Placement>(rng() % 3));
    const std::uint64_t probe = 1 + rng() % n;
    // No more ids than entries: a walk that went round a cycle would list some of them again and
    // exceed this.
    EXPECT_LE(subtree_ids(d, probe).size(), n);
    (void)label(d, probe);
    (void)children_ids(d, probe);
  }
  // Clearing positions and labelling every folder also follow parent links, so they too have to
  // end on what the moves left behind.
  reset_manual_order(d, 4);
  (void)folder_choices(d);
}

}  // namespace
}  // namespace calv
