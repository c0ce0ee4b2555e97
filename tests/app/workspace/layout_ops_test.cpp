// The pane tree: rectangles and dividers, presets, equalising, pane order, the two leaf maps
// and the workspace name lookup.
#include <gtest/gtest.h>

#include "app/workspace/layout_ops.hpp"

namespace calv {
namespace {

using Ids = std::vector<std::optional<std::uint64_t>>;
// V puts a to the left of b and H puts a above b, with r as the share of a. A leaf holds a bare
// id, which stands for a session in a live tree and for an entry in a saved one.
Layout L(std::optional<std::uint64_t> id) { return Layout::leaf(id); }
Layout V(float r, Layout a, Layout b) { return Layout::split(true, r, std::move(a), std::move(b)); }
Layout H(float r, Layout a, Layout b) { return Layout::split(false, r, std::move(a), std::move(b)); }

// The gap is centred on the rounded split point: 501 - 3 = 498 ends the first pane and 501 + 3 =
// 504 starts the second. The handle is 8 thick, from 497 to 505, and so overlaps each pane by one
// pixel.
TEST(PaneRects, VerticalSplitRoundsHalvesAwayAndCentresTheHandle) {
  // 1001 wide at 0.5: 500.5 rounds to 501.
  PaneRects r = pane_rects(V(0.5f, L(1), L(2)), Rect{0, 0, 1001, 300}, 6);
  ASSERT_EQ(r.panes.size(), 2u);
  EXPECT_EQ(r.panes[0], (Rect{0, 0, 498, 300}));
  EXPECT_EQ(r.panes[1], (Rect{504, 0, 1001, 300}));
  ASSERT_EQ(r.dividers.size(), 1u);
  EXPECT_TRUE(r.dividers[0].path.empty());
  EXPECT_TRUE(r.dividers[0].vertical);
  EXPECT_EQ(r.dividers[0].handle, (Rect{497, 0, 505, 300}));  // max(6, 8) thick
  EXPECT_EQ(r.dividers[0].node, (Rect{0, 0, 1001, 300}));
}

// Across, the middle of 100 to 500 is 300, so a gap of 10 gives the edges 295 and 305; down, 50 to
// 450 gives 245 and 255. Dividers come parent first: the root, then the split in its first child
// (path 0) and in its second (path 1).
TEST(PaneRects, GridGivesPaneOrderAndPreOrderDividersWithPaths) {
  Layout grid = preset_layout(LayoutPreset::Grid2x2, std::vector<std::uint64_t>{1, 2, 3, 4});
  PaneRects r = pane_rects(grid, Rect{100, 50, 500, 450}, 10);
  ASSERT_EQ(r.panes.size(), 4u);
  EXPECT_EQ(r.panes[0], (Rect{100, 50, 295, 245}));
  EXPECT_EQ(r.panes[1], (Rect{305, 50, 500, 245}));
  EXPECT_EQ(r.panes[2], (Rect{100, 255, 295, 450}));
  EXPECT_EQ(r.panes[3], (Rect{305, 255, 500, 450}));
  ASSERT_EQ(r.dividers.size(), 3u);
  EXPECT_FALSE(r.dividers[0].vertical);
  EXPECT_EQ(r.dividers[0].handle, (Rect{100, 245, 500, 255}));
  EXPECT_EQ(r.dividers[1].path, (std::vector<std::uint8_t>{0}));
  EXPECT_EQ(r.dividers[2].path, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(r.dividers[2].node, (Rect{100, 255, 500, 450}));
  EXPECT_EQ(collect_leaves(grid), (Ids{1, 2, 3, 4}));
}

TEST(Presets, TreesLabelsAndMissingIds) {
  struct Case {
    LayoutPreset p;
    const char* label;
    std::size_t panes;
    Layout tree;
  };
  // Three equal columns need two nested splits: a third for the first column, then half of the
  // remaining two thirds for each of the others.
  const float third = 1.0f / 3.0f;
  std::vector<Case> cases;
  cases.push_back({LayoutPreset::SideBySide, "Côte à côte", 2, V(0.5f, L(7), L(8))});
  cases.push_back({LayoutPreset::Stacked, "L'une au-dessus de l'autre", 2, H(0.5f, L(7), L(8))});
  cases.push_back({LayoutPreset::ThreeColumns, "Trois colonnes", 3, V(third, L(7), V(0.5f, L(8), L(std::nullopt)))});
  cases.push_back({LayoutPreset::Grid2x2, "Grille 2 × 2", 4,
                   H(0.5f, V(0.5f, L(7), L(8)), V(0.5f, L(std::nullopt), L(std::nullopt)))});
  cases.push_back({LayoutPreset::MainPlusTwo, "Principale + 2", 3, V(0.6f, L(7), H(0.5f, L(8), L(std::nullopt)))});
  // With two ids, the presets of three and four panes keep empty leaves, which still count in
  // leaf_count.
  std::vector<std::uint64_t> ids{7, 8};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(preset_label(c.p), c.label);
    EXPECT_EQ(preset_pane_count(c.p), c.panes);
    Layout t = preset_layout(c.p, ids);
    EXPECT_EQ(t, c.tree);
    EXPECT_EQ(leaf_count(t), c.panes);
  }
  // Ids beyond the pane count are not placed.
  std::vector<std::uint64_t> six{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(pane_leaf_ids(preset_layout(LayoutPreset::SideBySide, six)), (std::vector<std::uint64_t>{1, 2}));
}

// A split's ratio is the panes on its first side divided by the panes of the whole run. A child of
// the other orientation counts as one: in b, leaves 2 and 3 share one column, so the outer ratio
// is 1/2 and not 1/3, and the inner split is a run of its own.
TEST(Equalize, RunsOfOneOrientationShareEvenly) {
  Layout a = V(0.6f, L(1), V(0.5f, L(2), L(3)));
  equalize(a);
  EXPECT_FLOAT_EQ(a.as_split().ratio, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(a.as_split().b->as_split().ratio, 0.5f);
  Layout b = V(0.6f, L(1), H(0.2f, L(2), L(3)));
  equalize(b);
  EXPECT_FLOAT_EQ(b.as_split().ratio, 0.5f);
  EXPECT_FLOAT_EQ(b.as_split().b->as_split().ratio, 0.5f);
  // Nesting on the left: (1 | 2) | 3 -> 2/3 then 1/2.
  Layout c = V(0.3f, V(0.9f, L(1), L(2)), L(3));
  equalize(c);
  EXPECT_FLOAT_EQ(c.as_split().ratio, 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(c.as_split().a->as_split().ratio, 0.5f);
}

TEST(LeafMaps, LiveToSavedAndBack) {
  // Sessions (id, entry): 10 -> entry 1, 11 -> quick connection, 12 -> entry 1, 13 -> entry 2.
  SessionEntryPairs pairs{{10, 1}, {11, 0}, {12, 1}, {13, 2}};
  Layout live = V(0.95f, L(10), H(0.05f, L(11), V(0.5f, L(99), L(13))));
  Layout saved = map_sessions_to_entries(live, pairs);
  // Ratios unclamped; quick connection and unknown session give empty leaves.
  EXPECT_EQ(saved, V(0.95f, L(1), H(0.05f, L(std::nullopt), V(0.5f, L(std::nullopt), L(2)))));

  // The same entry twice takes two different sessions, the most recent first.
  Layout twice = V(0.95f, L(1), H(0.05f, L(1), L(1)));
  // The mapping records here the sessions it has placed, so that none goes into two panes: the
  // leaves take 12, then 10, and the third finds none left. Ratios are clamped in this direction,
  // 0.95 to 0.9 and 0.05 to 0.1.
  std::vector<std::uint64_t> used;
  Layout back = map_entries_to_sessions(twice, pairs, used);
  EXPECT_EQ(back, V(0.9f, L(12), H(0.1f, L(10), L(std::nullopt))));
  EXPECT_EQ(used, (std::vector<std::uint64_t>{12, 10}));
}

TEST(LeafEdits, NthClearRemoveAndPaths) {
  Layout t = V(0.5f, L(1), H(0.5f, L(2), L(1)));
  ASSERT_NE(nth_leaf(t, 2), nullptr);
  EXPECT_EQ(nth_leaf(t, 2)->entry, 1u);
  EXPECT_EQ(nth_leaf(t, 3), nullptr);
  // Both leaves with id 1 are emptied and the tree keeps its shape, unlike with remove_pane below.
  // The paths that follow must end on a split; one that ends on a leaf or runs past it gives null.
  clear_entry(t, 1);
  EXPECT_EQ(collect_leaves(t), (Ids{std::nullopt, 2, std::nullopt}));
  EXPECT_EQ(pane_leaf_ids(t), (std::vector<std::uint64_t>{2}));
  std::vector<std::uint8_t> p{1};
  ASSERT_NE(split_at_path(t, p), nullptr);
  EXPECT_FALSE(split_at_path(t, p)->vertical);
  std::vector<std::uint8_t> leaf_path{0};
  EXPECT_EQ(split_at_path(t, leaf_path), nullptr);
  std::vector<std::uint8_t> too_deep{1, 1, 0};
  EXPECT_EQ(split_at_path(t, too_deep), nullptr);

  Layout u = V(0.5f, L(1), H(0.5f, L(2), L(3)));
  remove_pane(u, 1);  // pane 2's split loses pane 1: (1 | 3)
  EXPECT_EQ(u, V(0.5f, L(1), L(3)));
  remove_pane(u, 0);
  EXPECT_EQ(u, L(3));
  remove_pane(u, 0);  // a single leaf stays
  EXPECT_EQ(u, L(3));
}

// The first match in list order wins, so "prod" gives 0 although index 2 has exactly that
// spelling. A trailing space counts as a difference, so a caller has to trim the name beforehand.
TEST(FindWorkspace, FoldsAsciiCaseOnly) {
  std::vector<Workspace> list(3);
  list[0].name = "Prod";
  list[1].name = "ÉTÉ";
  list[2].name = "prod";
  EXPECT_EQ(find_workspace(list, "PROD"), 0u);
  EXPECT_EQ(find_workspace(list, "prod"), 0u);
  EXPECT_EQ(find_workspace(list, "ÉTÉ"), 1u);
  EXPECT_EQ(find_workspace(list, "été"), std::nullopt);  // only A-Z fold
  EXPECT_EQ(find_workspace(list, "Prod "), std::nullopt);
}

}  // namespace
}  // namespace calv
