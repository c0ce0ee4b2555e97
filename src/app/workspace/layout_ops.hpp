// The pane tree's operations: laying it out in a rectangle, counting and listing its
// leaves in pane order (depth-first, `a` before `b`), the presets of the mosaic menu,
// equalising, and the two translations between a live tree (session ids in the leaves)
// and a saved one (entry ids).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/action.hpp"
#include "model/workspace.hpp"
#include "shell/frame_input.hpp"

namespace calv {

struct Session;

// One split of a laid-out tree: the way to it from the root (0 = into `a`, 1 = into `b`),
// the split's own rectangle, its handle and its orientation.
struct PaneDivider {
  std::vector<std::uint8_t> path;
  Rect node;
  Rect handle;
  bool vertical = false;
};

struct PaneRects {
  std::vector<Rect> panes;             // pane order
  std::vector<PaneDivider> dividers;   // pre-order
};

// Rounds halves away from zero, as the offsets of the splits do.
float round_half_away(float v);

PaneRects pane_rects(const Layout& tree, Rect rect, float gap);
std::size_t leaf_count(const Layout& tree);
std::vector<std::optional<std::uint64_t>> collect_leaves(const Layout& tree);
// The ids of the non-empty leaves, in pane order.
std::vector<std::uint64_t> pane_leaf_ids(const Layout& tree);
Layout::Leaf* nth_leaf(Layout& tree, std::size_t n);
// The node of pane n, for replacing it whole.
Layout* nth_leaf_node(Layout& tree, std::size_t n);
// Every leaf holding `id` becomes empty.
void clear_entry(Layout& tree, std::uint64_t id);
// The split whose child is pane n is replaced by its other child (nothing for a single
// leaf or n beyond the last pane).
void remove_pane(Layout& tree, std::size_t n);
// The pane index of the first leaf holding `id`.
std::optional<std::size_t> pane_of(const Layout& tree, std::uint64_t id);
// The split at the end of `path`, or null when the path does not lead to one.
Layout::Split* split_at_path(Layout& tree, std::span<const std::uint8_t> path);

// Preset code -> label, pane count and tree (missing ids give empty leaves).
std::string_view preset_label(LayoutPreset preset);
std::size_t preset_pane_count(LayoutPreset preset);
Layout preset_layout(LayoutPreset preset, std::span<const std::uint64_t> ids);
inline constexpr LayoutPreset kLayoutPresets[] = {LayoutPreset::SideBySide, LayoutPreset::Stacked,
                                                  LayoutPreset::ThreeColumns, LayoutPreset::Grid2x2,
                                                  LayoutPreset::MainPlusTwo};

// Panes in a row of one orientation: 1 for a leaf or a split of the other orientation.
std::size_t run_leaf_count(const Layout& tree, bool vertical);
void equalize(Layout& tree);

// (session id, entry id) of the open sessions, in opening order.
using SessionEntryPairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
// Live to saved: a leaf takes the entry of its session, empty for an unknown session or one
// without entry (entry id 0). Ratios are copied as they are.
Layout map_sessions_to_entries(const Layout& live, const SessionEntryPairs& sessions);
// Saved to live: ratios clamped to 0.1..0.9; a leaf takes the most recently opened session
// of its entry that no earlier leaf took.
Layout map_entries_to_sessions(const Layout& saved, const SessionEntryPairs& sessions,
                               std::vector<std::uint64_t>& used);

// In pane order, the panes' sessions that are open terminal sessions not ended.
std::vector<std::uint64_t> pane_session_ids(const Layout& tree,
                                            const std::vector<std::unique_ptr<Session>>& sessions);

// The first workspace whose name equals `name` with A-Z folded to a-z.
std::optional<std::size_t> find_workspace(const std::vector<Workspace>& workspaces, std::string_view name);

}  // namespace calv
