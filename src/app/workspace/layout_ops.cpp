/*
 * Works on the binary tree of panes, where a leaf holds an optional id and a split holds an
 * orientation, a ratio and two children. Nearly everything is a recursion that visits `a` before
 * `b`, and that shared order is what makes a pane index mean the same in the rectangles, the leaf
 * lists and the lookups. The same tree type carries session ids while live and entry ids once
 * saved; the two map functions translate between them and build new trees, leaving their input as
 * it was.
 */
#include "app/workspace/layout_ops.hpp"

#include <algorithm>
#include <cmath>

#include "launch/session.hpp"

namespace calv {

// For example 2.5 gives 3 and -2.5 gives -3.
float round_half_away(float v) { return std::round(v); }  // std::round rounds halves away from zero

namespace {

// `path` is one buffer shared by the whole recursion: it holds the way to `node` on entry and is
// restored before returning.
void compute_rects(const Layout& node, Rect r, float gap, std::vector<std::uint8_t>& path, PaneRects& out) {
  if (node.is_leaf()) {
    out.panes.push_back(r);
    return;
  }
  const Layout::Split& s = node.as_split();
  // The handle is at least 8 units thick even if the gap is thinner, so it can overlap the edges
  // of the panes beside it.
  const float thick = std::max(gap, 8.0f);
  Rect ra = r, rb = r, handle = r;
  if (s.vertical) {
    // With r from 0 to 100, ratio 0.5 and gap 4, d is 50: `a` ends at 48, `b` starts at 52 and the
    // handle runs from 46 to 54.
    float d = r.left + round_half_away((r.right - r.left) * s.ratio);
    ra.right = d - gap / 2;
    rb.left = d + gap / 2;
    handle.left = d - thick / 2;
    handle.right = d + thick / 2;
  } else {
    float d = r.top + round_half_away((r.bottom - r.top) * s.ratio);
    ra.bottom = d - gap / 2;
    rb.top = d + gap / 2;
    handle.top = d - thick / 2;
    handle.bottom = d + thick / 2;
  }
  // Recorded before the children, which gives the pre-order, and with a copy of the path as it is
  // now, before the steps below extend it.
  out.dividers.push_back(PaneDivider{path, r, handle, s.vertical});
  path.push_back(0);
  compute_rects(*s.a, ra, gap, path, out);
  path.back() = 1;
  compute_rects(*s.b, rb, gap, path, out);
  path.pop_back();
}

template <typename F>
void for_each_leaf(const Layout& node, F&& f) {
  if (node.is_leaf()) {
    f(node.as_leaf());
    return;
  }
  for_each_leaf(*node.as_split().a, f);
  for_each_leaf(*node.as_split().b, f);
}

template <typename F>
void for_each_leaf_mut(Layout& node, F&& f) {
  if (node.is_leaf()) {
    f(node.as_leaf());
    return;
  }
  for_each_leaf_mut(*node.as_split().a, f);
  for_each_leaf_mut(*node.as_split().b, f);
}

// `n` counts down over the leaves passed and is shared by the whole walk. Looking for pane 2 when
// `a` has two leaves, it reaches 0 on leaving `a`, and the first leaf of `b` is the answer. Null
// means the tree has too few leaves.
Layout* nth_node(Layout& node, std::size_t& n) {
  if (node.is_leaf()) {
    if (n == 0) return &node;
    --n;
    return nullptr;
  }
  if (Layout* x = nth_node(*node.as_split().a, n)) return x;
  return nth_node(*node.as_split().b, n);
}

// An index past the end gives an empty leaf, which lets a preset be built with fewer ids than
// panes.
Layout leaf_of(std::span<const std::uint64_t> ids, std::size_t i) {
  return Layout::leaf(i < ids.size() ? std::optional<std::uint64_t>(ids[i]) : std::nullopt);
}

}  // namespace

PaneRects pane_rects(const Layout& tree, Rect rect, float gap) {
  PaneRects out;
  std::vector<std::uint8_t> path;
  compute_rects(tree, rect, gap, path, out);
  return out;
}

std::size_t leaf_count(const Layout& tree) {
  if (tree.is_leaf()) return 1;
  return leaf_count(*tree.as_split().a) + leaf_count(*tree.as_split().b);
}

std::vector<std::optional<std::uint64_t>> collect_leaves(const Layout& tree) {
  std::vector<std::optional<std::uint64_t>> out;
  for_each_leaf(tree, [&](const Layout::Leaf& l) { out.push_back(l.entry); });
  return out;
}

std::vector<std::uint64_t> pane_leaf_ids(const Layout& tree) {
  std::vector<std::uint64_t> out;
  for_each_leaf(tree, [&](const Layout::Leaf& l) {
    if (l.entry) out.push_back(*l.entry);
  });
  return out;
}

Layout* nth_leaf_node(Layout& tree, std::size_t n) { return nth_node(tree, n); }

// nth_node returns leaves only, so as_leaf fits whatever it finds.
Layout::Leaf* nth_leaf(Layout& tree, std::size_t n) {
  Layout* node = nth_node(tree, n);
  return node ? &node->as_leaf() : nullptr;
}

void clear_entry(Layout& tree, std::uint64_t id) {
  for_each_leaf_mut(tree, [&](Layout::Leaf& l) {
    // An empty leaf never equals an id, so it is simply passed over.
    if (l.entry == id) l.entry.reset();
  });
}

void remove_pane(Layout& tree, std::size_t n) {
  if (tree.is_leaf()) return;
  Layout::Split& s = tree.as_split();
  std::size_t na = leaf_count(*s.a);
  if (n < na) {
    if (s.a->is_leaf()) {
      // The sibling is owned by the split that `tree` still holds. It is moved out to a local
      // first, because assigning it straight to `tree` would overwrite the node that owns it.
      Layout keep = std::move(*s.b);
      tree = std::move(keep);
    } else {
      remove_pane(*s.a, n);
    }
  } else if (n - na < leaf_count(*s.b)) {
    // The index is made relative to `b`: with three panes in `a`, pane 4 of the tree is pane 1 of
    // `b`. An index past the last pane fails the test above and changes nothing.
    if (s.b->is_leaf()) {
      Layout keep = std::move(*s.a);
      tree = std::move(keep);
    } else {
      remove_pane(*s.b, n - na);
    }
  }
}

std::optional<std::size_t> pane_of(const Layout& tree, std::uint64_t id) {
  auto leaves = collect_leaves(tree);
  for (std::size_t i = 0; i < leaves.size(); ++i)
    if (leaves[i] == id) return i;
  return std::nullopt;
}

// An empty path means the root. A path that is too long for the tree, or that ends on a leaf,
// gives null, as can happen when the tree changed after the path was taken.
Layout::Split* split_at_path(Layout& tree, std::span<const std::uint8_t> path) {
  Layout* node = &tree;
  for (std::uint8_t step : path) {
    if (!node->is_split()) return nullptr;
    node = step == 0 ? node->as_split().a.get() : node->as_split().b.get();
  }
  return node->is_split() ? &node->as_split() : nullptr;
}

std::string_view preset_label(LayoutPreset preset) {
  switch (preset) {
    case LayoutPreset::SideBySide: return "Côte à côte";
    case LayoutPreset::Stacked: return "L'une au-dessus de l'autre";
    case LayoutPreset::ThreeColumns: return "Trois colonnes";
    case LayoutPreset::Grid2x2: return "Grille 2 × 2";
    case LayoutPreset::MainPlusTwo: return "Principale + 2";
  }
  return {};
}

std::size_t preset_pane_count(LayoutPreset preset) {
  switch (preset) {
    case LayoutPreset::SideBySide:
    case LayoutPreset::Stacked: return 2;
    case LayoutPreset::ThreeColumns:
    case LayoutPreset::MainPlusTwo: return 3;
    case LayoutPreset::Grid2x2: return 4;
  }
  return 2;
}

Layout preset_layout(LayoutPreset preset, std::span<const std::uint64_t> ids) {
  auto L = [&](std::size_t i) { return leaf_of(ids, i); };
  switch (preset) {
    case LayoutPreset::SideBySide: return Layout::split(true, 0.5f, L(0), L(1));
    case LayoutPreset::Stacked: return Layout::split(false, 0.5f, L(0), L(1));
    case LayoutPreset::ThreeColumns:
      // The first column takes a third and the rest is halved, so each column gets a third of the
      // width, gaps aside.
      return Layout::split(true, 1.0f / 3.0f, L(0), Layout::split(true, 0.5f, L(1), L(2)));
    case LayoutPreset::Grid2x2:
      return Layout::split(false, 0.5f, Layout::split(true, 0.5f, L(0), L(1)),
                           Layout::split(true, 0.5f, L(2), L(3)));
    case LayoutPreset::MainPlusTwo:
      return Layout::split(true, 0.6f, L(0), Layout::split(false, 0.5f, L(1), L(2)));
  }
  return Layout::split(true, 0.5f, L(0), L(1));
}

// Counts how many panes share the row or column. A split the other way counts as one, since its
// panes share a single slot.
std::size_t run_leaf_count(const Layout& tree, bool vertical) {
  if (tree.is_leaf() || tree.as_split().vertical != vertical) return 1;
  return run_leaf_count(*tree.as_split().a, vertical) + run_leaf_count(*tree.as_split().b, vertical);
}

void equalize(Layout& tree) {
  if (tree.is_leaf()) return;
  Layout::Split& s = tree.as_split();
  float wa = static_cast<float>(run_leaf_count(*s.a, s.vertical));
  float wb = static_cast<float>(run_leaf_count(*s.b, s.vertical));
  // Each side weighs as many slots as it has in this direction. Three columns give 1 / (1 + 2), a
  // third for the first; the main pane with two stacked beside it gives 1 / (1 + 1), so its 0.6
  // becomes 0.5.
  s.ratio = wa / (wa + wb);
  equalize(*s.a);
  equalize(*s.b);
}

Layout map_sessions_to_entries(const Layout& live, const SessionEntryPairs& sessions) {
  if (live.is_leaf()) {
    std::optional<std::uint64_t> entry;
    if (auto sid = live.as_leaf().entry) {
      for (const auto& [s, e] : sessions)
        if (s == *sid) {
          // Entry id 0 means the session has no entry, so the leaf stays empty. The search stops
          // at this session either way.
          if (e != 0) entry = e;
          break;
        }
    }
    return Layout::leaf(entry);
  }
  const Layout::Split& s = live.as_split();
  return Layout::split(s.vertical, s.ratio, map_sessions_to_entries(*s.a, sessions),
                       map_sessions_to_entries(*s.b, sessions));
}

Layout map_entries_to_sessions(const Layout& saved, const SessionEntryPairs& sessions,
                               std::vector<std::uint64_t>& used) {
  if (saved.is_leaf()) {
    std::optional<std::uint64_t> session;
    if (auto e = saved.as_leaf().entry) {
      // Walks from the newest session backwards. With sessions 5 and 9 both on the same entry, the
      // first leaf wanting it takes 9, the next takes 5 and a third stays empty.
      for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        if (it->second == *e && std::find(used.begin(), used.end(), it->first) == used.end()) {
          session = it->first;
          used.push_back(it->first);
          break;
        }
      }
    }
    return Layout::leaf(session);
  }
  const Layout::Split& s = saved.as_split();
  // NaN is handled apart because clamp would let it through. The bounds keep either side from
  // shrinking to nothing, so a saved 0.0 comes back as 0.1.
  float ratio = std::isnan(s.ratio) ? 0.5f : std::clamp(s.ratio, 0.1f, 0.9f);
  // Two separate statements fix the order: both calls write to `used`, and C++ does not specify
  // the order in which arguments are evaluated. Inlined into the call below, `b` could take its
  // sessions first.
  Layout a = map_entries_to_sessions(*s.a, sessions, used);
  Layout b = map_entries_to_sessions(*s.b, sessions, used);
  return Layout::split(s.vertical, ratio, std::move(a), std::move(b));
}

std::vector<std::uint64_t> pane_session_ids(const Layout& tree,
                                            const std::vector<std::unique_ptr<Session>>& sessions) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t id : pane_leaf_ids(tree)) {
    for (const auto& s : sessions) {
      if (s->id == id) {
        // Ids with no matching session, sessions of another kind and ended ones drop out, so the
        // result can be shorter than the list of panes.
        if (s->term() && !s->ended()) out.push_back(id);
        break;
      }
    }
  }
  return out;
}

std::optional<std::size_t> find_workspace(const std::vector<Workspace>& workspaces, std::string_view name) {
  // Folds ASCII letters only: "Prod" matches "PROD", but "É" and "é" differ because their bytes
  // are compared as they are.
  auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < workspaces.size(); ++i) {
    const std::string& n = workspaces[i].name;
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < n.size() && same; ++k) same = fold(n[k]) == fold(name[k]);
    if (same) return i;
  }
  return std::nullopt;
}

}  // namespace calv
