// The entry indexes kept between frames: look-ups follow the data once it is marked stale, the
// list replaced or resized, the lists and counts follow every change of the document, a frame
// without change rebuilds nothing, and a look-up on a list that changed unmarked never answers
// with the wrong entry or reads past the list.
#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "app/document/entry_lookup.hpp"
#include "model/tree_fixtures.hpp"

namespace calv::testing {
namespace {

Data sample() {
  Data d;
  add(d, 1, std::nullopt, EntryKind::Folder, "Production");
  add(d, 2, 1, EntryKind::Ssh, "web");
  add(d, 3, 1, EntryKind::Rdp, "Annuaire");
  add(d, 4, std::nullopt, EntryKind::Vnc, "poste");
  return d;
}

std::vector<std::uint64_t> ids(std::span<const std::uint64_t> s) { return {s.begin(), s.end()}; }

TEST(EntryLookup, FindsByIdAndListsChildrenInDisplayOrder) {
  Data d = sample();
  EntryLookup lookup;
  lookup.refresh(d, 0);
  const EntryLookup& view = lookup;
  ASSERT_NE(view.find(d, 3), nullptr);
  EXPECT_EQ(view.find(d, 3)->name, "Annuaire");
  EXPECT_EQ(view.find(d, 99), nullptr);
  EXPECT_EQ(ids(view.children(std::nullopt)), (std::vector<std::uint64_t>{1, 4}));
  EXPECT_EQ(ids(view.children(1)), (std::vector<std::uint64_t>{3, 2}));  // by lower-cased name
}

TEST(EntryLookup, RepeatedIdsAnswerWithTheFirstEntry) {
  Data d = sample();
  add(d, 2, std::nullopt, EntryKind::Web, "doublon");
  EntryLookup lookup;
  ASSERT_NE(lookup.find(d, 2), nullptr);
  EXPECT_EQ(lookup.find(d, 2)->name, "web");
}

TEST(EntryLookup, FollowsChangesOfTheEntries) {
  struct Case {
    const char* name;
    void (*change)(Data&);
    std::uint64_t id;
    const char* expected;  // null: not found
  };
  const Case cases[] = {
      {"an entry added", [](Data& d) { add(d, 7, 1, EntryKind::Ssh, "nouveau"); }, 7, "nouveau"},
      {"an entry removed", [](Data& d) { d.entries.erase(d.entries.begin() + 1); }, 2, nullptr},
      {"entries reordered", [](Data& d) { std::swap(d.entries[0], d.entries[3]); }, 4, "poste"},
      {"an entry renamed", [](Data& d) { d.entries[2].name = "Zeta"; }, 3, "Zeta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool by_refresh : {true, false}) {
      Data d = sample();
      EntryLookup lookup;
      lookup.refresh(d, 0);
      c.change(d);
      const Entry* found = nullptr;
      lookup.invalidate();  // the dispatcher's mark
      if (by_refresh) {
        lookup.refresh(d, 1);  // the frame's start
        found = std::as_const(lookup).find(d, c.id);
      } else {
        found = lookup.find(d, c.id);
      }
      if (c.expected) {
        ASSERT_NE(found, nullptr) << by_refresh;
        EXPECT_EQ(found->name, c.expected);
        EXPECT_EQ(found->id, c.id);
      } else {
        EXPECT_EQ(found, nullptr) << by_refresh;
      }
    }
  }
}

TEST(EntryLookup, ChildrenFollowARenameAfterTheRefresh) {
  Data d = sample();
  EntryLookup lookup;
  lookup.refresh(d, 0);
  d.entries[2].name = "zz";  // "Annuaire" now sorts after "web"
  lookup.invalidate();
  lookup.refresh(d, 1);
  EXPECT_EQ(ids(std::as_const(lookup).children(1)), (std::vector<std::uint64_t>{2, 3}));
}

TEST(EntryLookup, AStaleIndexNeverAnswersWithAnotherEntry) {
  Data d = sample();
  EntryLookup lookup;
  lookup.refresh(d, 0);
  const EntryLookup& view = lookup;
  // Changed without a refresh: the entry at the indexed place is another one, or the list is
  // shorter than the indexed place.
  std::swap(d.entries[1], d.entries[2]);
  const Entry* e = view.find(d, 2);
  EXPECT_TRUE(e == nullptr || e->id == 2);
  d.entries.resize(1);
  EXPECT_EQ(view.find(d, 4), nullptr);
  EXPECT_EQ(view.find(d, 3), nullptr);
}

TEST(EntryLookup, ListsAndCountsFollowTheDocumentsChangesWithoutRebuildingTheIndexes) {
  Data d = sample();
  d.entries[1].favorite = true;
  EntryLookup lookup;
  lookup.refresh(d, 0);
  const std::uint64_t generation = lookup.generation(), version = lookup.version();
  EXPECT_EQ(lookup.connection_count(), 3u);
  EXPECT_EQ(lookup.kind_count(EntryKind::Ssh), 1u);
  ASSERT_EQ(lookup.favorites().size(), 1u);
  EXPECT_TRUE(lookup.recents().empty());
  EXPECT_EQ(lookup.credential_users(4), 0u);

  // Frames without change: nothing is derived again.
  for (int frame = 0; frame < 3; ++frame) lookup.refresh(d, 0);
  EXPECT_EQ(lookup.generation(), generation);
  EXPECT_EQ(lookup.version(), version);

  // A change that leaves the tree as it is (a favourite, an opening): the lists follow, the
  // indexes stay.
  d.entries[3].favorite = true;
  d.entries[3].last_opened = 1'700'000'000;
  d.entries[2].last_opened = 1'700'000'100;
  d.entries[1].credential_id = 4;
  d.entries[2].credential_id = 4;
  lookup.refresh(d, 1);
  EXPECT_EQ(lookup.credential_users(4), 2u);
  EXPECT_EQ(lookup.credential_users(2), 0u);
  EXPECT_EQ(lookup.generation(), generation);
  EXPECT_NE(lookup.version(), version);
  ASSERT_EQ(lookup.favorites().size(), 2u);
  EXPECT_EQ(lookup.favorites()[0]->name, "poste");  // by lower-cased name
  ASSERT_EQ(lookup.recents().size(), 2u);
  EXPECT_EQ(lookup.recents()[0]->id, 3u);  // the most recent first

  // An entry added: indexes, counts and lists all follow.
  add(d, 9, std::nullopt, EntryKind::Ssh, "ajout");
  lookup.refresh(d, 2);
  EXPECT_NE(lookup.generation(), generation);
  EXPECT_EQ(lookup.kind_count(EntryKind::Ssh), 2u);
  EXPECT_EQ(lookup.connection_count(), 4u);
  // A link removed: the count of its users follows.
  d.entries[1].credential_id.reset();
  lookup.refresh(d, 3);
  EXPECT_EQ(lookup.credential_users(4), 1u);
}

TEST(EntryLookup, NothingBeforeTheFirstRefresh) {
  Data d = sample();
  const EntryLookup lookup;
  EXPECT_EQ(lookup.find(d, 1), nullptr);
  EXPECT_TRUE(lookup.children(std::nullopt).empty());
}

}  // namespace
}  // namespace calv::testing
