/*
 * Draws the main window's regions with ImGui from the state in App, once per frame. Bodies that
 * react to the user do not change that state: they append actions to the caller's list, for
 * example a selection followed by a folder toggle. The tree goes through three stages: cached
 * indexes give child order and id lookup, a walk flattens the open folders into rows, and a
 * clipper submits the rows in view. Those indexes live in a per-thread cache and are rebuilt when
 * the entries' content or storage changes.
 */
#include "app/panels.hpp"

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "model/tree_ops.hpp"
#include "theme/fonts.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_elements.hpp"

namespace calv {

namespace {

// The end pointer is passed along, so the view needs no terminating zero, and a "%" in a name or
// status is drawn as it stands, not read as a format.
void text_colored(Rgba c, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(c));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// Reads the last submitted ImGui item, so call it directly after the widget meant, before another
// item replaces it.
Rect item_rect() {
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return Rect{a.x, a.y, b.x, b.y};
}

// show_ribbon compares these positions with app.ribbon_tab and loops up to 4, so a change to this
// list must keep both in step.
constexpr const char* kRibbonTabs[4] = {"Accueil", "Affichage", "Outils", "Aide"};

// One visible row of the tree.
struct TreeRow {
  // Points into data.entries, so rows are good for one frame's drawing and must not outlive a
  // change to that vector.
  const Entry* entry;
  int depth;
};

// Flattens the tree depth first. A folder's children follow it directly, one level deeper, when
// its id is in `expanded`; a closed folder contributes its own row and nothing below it.
void collect_rows(const Data& data, const ChildrenIndex& children, const EntryIndex& index,
                  const std::set<std::uint64_t>& expanded, std::vector<TreeRow>& rows) {
  // Iterative walk: a damaged file may nest deeply or loop; each entry is listed once.
  struct Frame {
    // A view of a sibling list obtained from `children`, which must therefore stay alive and
    // unchanged during the walk.
    std::span<const std::uint64_t> ids;
    std::size_t next;
    int depth;
  };
  // Indexed by position in data.entries, not by id, since ids can be any 64-bit number.
  std::vector<char> seen(data.entries.size(), 0);
  std::vector<Frame> stack{{children.children(std::nullopt), 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.ids.size()) {
      stack.pop_back();
      continue;
    }
    std::uint64_t id = f.ids[f.next++];
    // Copied out of the frame because the push_back below may reallocate the stack and leave `f`
    // dangling. For the same reason `next` is advanced before the push.
    int depth = f.depth;
    auto at = index.find(id);
    // An id without an entry is skipped, and so is one already listed, which is what ends a parent
    // loop.
    if (!at || seen[*at]) continue;
    seen[*at] = 1;
    const Entry& e = data.entries[*at];
    rows.push_back({&e, depth});
    if (e.kind == EntryKind::Folder && expanded.count(id)) {
      stack.push_back({children.children(id), 0, depth + 1});
    }
  }
}

// What decides the tree's order: ids, parents, manual positions, kinds and names. Hashing it
// is far cheaper than sorting every sibling group again, so the indexes are rebuilt only
// when one of these changed.
std::uint64_t tree_fingerprint(const Data& data) {
  // Each step depends on the previous hash, so the order of the values counts as well as the
  // values themselves: swapping two entries in the vector changes the input sequence.
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(data.entries.size());
  for (const Entry& e : data.entries) {
    mix(e.id);
    // The shift by one keeps "no parent" (0) apart from a parent whose id is 0 (mixed as 1).
    mix(e.parent ? *e.parent + 1 : 0);
    mix(static_cast<std::uint64_t>(e.order));
    mix(static_cast<std::uint64_t>(e.kind));
    mix(std::hash<std::string_view>{}(e.name));
  }
  return h;
}

struct TreeCache {
  std::uint64_t fingerprint = 0;
  // Address of the first entry at the last build, null for an empty list. It catches a vector that
  // was replaced or reallocated with the same content, which the fingerprint alone would miss.
  const Entry* first = nullptr;
  std::unique_ptr<ChildrenIndex> children;
  std::unique_ptr<EntryIndex> index;
};

// Hashes every entry on each call, then rebuilds both indexes together if the hash or the storage
// differs. The returned reference is to the thread's single cache, so a later call with other data
// replaces the indexes behind it.
TreeCache& tree_cache(const Data& data) {
  thread_local TreeCache cache;
  std::uint64_t fp = tree_fingerprint(data);
  const Entry* first = data.entries.empty() ? nullptr : data.entries.data();
  if (!cache.children || cache.fingerprint != fp || cache.first != first) {
    cache.children = std::make_unique<ChildrenIndex>(data);
    cache.index = std::make_unique<EntryIndex>(data.entries);
    cache.fingerprint = fp;
    cache.first = first;
  }
  return cache;
}

}  // namespace

RibbonReport show_ribbon(App& app, std::vector<Action>&, bool collapsed, bool expanded) {
  RibbonReport report;
  const Palette p = palette();
  ImGui::PushFont(semibold_font(15).font);
  text_colored(p.text, "Calvanesse");
  ImGui::PopFont();
  for (int i = 0; i < 4; ++i) {
    // Continues on the title's line, so the title and the tabs form one row with a zoomed gap of
    // 18 between them.
    ImGui::SameLine(0, 18 * zoom_factor());
    text_colored(i == app.ribbon_tab ? p.accent : p.text_weak, kRibbonTabs[i]);
  }
  if (expanded && !collapsed) {
    // The ribbon's groups come with the main window; the tab row is its whole body now.
  }
  return report;
}

void show_status_bar(App& app) {
  const Palette p = palette();
  // Centres one line of text vertically; the clamp keeps it inside when the bar is lower than the
  // text.
  ImGui::SetCursorPosY(std::max(0.0f, (ImGui::GetWindowHeight() - ImGui::GetTextLineHeight()) / 2));
  bool shown = false;
  if (app.status) {
    auto age = std::chrono::duration_cast<std::chrono::seconds>(app.now() - app.status->set_at);
    std::size_t chars = 0;
    // Counts UTF-8 characters by leaving out continuation bytes: "é" is two bytes but adds 1. The
    // limit below is thus in characters, not bytes.
    for (unsigned char c : app.status->text) chars += (c & 0xC0) != 0x80;
    // The age is cut to whole seconds, so a status set 5.9 seconds ago still counts as 5 and is
    // shown.
    if (chars <= 90 && age.count() <= 5) {
      text_colored(app.status->kind == StatusKind::Error ? p.danger : p.ok, app.status->text);
      shown = true;
    }
  }
  const char* mode = nullptr;
  if (!app.store.path() && app.data) mode = kDemoModeText;
  // Tested after the demonstration case so that the read-only text wins when both apply.
  if (app.store.read_only())
    mode = app.store.read_only_cause() == ReadOnlyCause::OtherInstance ? kReadOnlyText : kNoLockText;
  if (mode) {
    if (shown) ImGui::SameLine(0, 24 * zoom_factor());
    text_colored(p.warn, mode);
  }
  if (app.status && !shown && !mode) {
    // An old status keeps the bar quiet; a deadline redraws the bar when it expires.
  }
}

void show_side_rail(App&) {}

void show_nav_panel(App& app, std::vector<Action>& actions) {
  if (!app.data) return;
  const Data& data = *app.data;
  const Palette p = palette();
  text_colored(p.text_weak, "Connexions");
  ImGui::Separator();
  TreeCache& cache = tree_cache(data);
  std::vector<TreeRow> rows;
  rows.reserve(data.entries.size());
  collect_rows(data, *cache.children, *cache.index, app.expanded, rows);

  const float zoom = zoom_factor();
  // The clipper, the selectable and the final cursor move all rely on this one height; if they
  // disagreed, rows would drift from the scroll position.
  const float row_h = ImGui::GetTextLineHeightWithSpacing() + 4 * zoom;
  ImGui::BeginChild("arbre", ImVec2(0, 0), false);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), row_h);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const TreeRow& row = rows[static_cast<std::size_t>(i)];
      const Entry& e = *row.entry;
      // Every row uses the label "##row", so the index is what gives each its own ImGui id.
      ImGui::PushID(static_cast<int>(i));
      ImVec2 start = ImGui::GetCursorPos();
      // An empty selection compares unequal to every id, so no row is highlighted then.
      bool is_sel = app.selected == e.id;
      bool pressed = ImGui::Selectable("##row", is_sel, 0, ImVec2(0, row_h - ImGui::GetStyle().ItemSpacing.y));
      std::string label = e.name.empty() ? std::string("(sans nom)") : e.name;
      record_ui_element(label, UiKind::Result, item_rect());
      bool clicked = ctx_clicked(pressed);
      // Goes back over the selectable to draw icon and name on top of it. At zoom 1 a row of depth
      // 2 starts 32 pixels to the right.
      ImGui::SetCursorPos(ImVec2(start.x + row.depth * 16 * zoom, start.y + 2 * zoom));
      bool open = e.kind == EntryKind::Folder && app.expanded.count(e.id);
      kind_icon(16 * zoom, static_cast<std::uint8_t>(e.kind));
      (void)open;
      ImGui::SameLine(0, 6 * zoom);
      text_colored(is_sel ? p.text : p.text, label);
      // Places the next row exactly row_h below this one, whatever height the icon and text took.
      ImGui::SetCursorPos(ImVec2(start.x, start.y + row_h));
      ImGui::PopID();
      if (clicked) {
        // Selection is queued before the toggle, so a click on a folder does both in that order.
        // `rows` stays valid meanwhile because nothing is applied here.
        actions.push_back(act::SelectEntry{e.id});
        if (e.kind == EntryKind::Folder) actions.push_back(act::ToggleFolder{e.id});
      }
    }
  }
  clipper.End();
  ImGui::EndChild();
}

void show_central_area(App& app, bool, std::vector<Action>&) {
  const Palette p = palette();
  const float zoom = zoom_factor();
  ImGui::SetCursorPos(ImVec2(28 * zoom, 24 * zoom));
  ImGui::BeginGroup();
  ImGui::PushFont(semibold_font(22).font);
  const Entry* sel = nullptr;
  if (app.data && app.selected) {
    for (const Entry& e : app.data->entries) {
      if (e.id == *app.selected) {
        sel = &e;
        break;
      }
    }
  }
  // A selected id that matches no entry leaves `sel` null and falls back to the dashboard title
  // and the entry count.
  text_colored(p.text, sel ? std::string_view(sel->name) : std::string_view("Tableau de bord"));
  ImGui::PopFont();
  if (sel) {
    std::string target = target_label(*sel);
    if (!target.empty()) text_colored(p.text_weak, target);
  } else if (app.data) {
    text_colored(p.text_weak, fmt::format("{} entrées", app.data->entries.size()));
  }
  ImGui::EndGroup();
}

void show_lock_screen_panel(App& app) {
  const Palette p = palette();
  ImVec2 size = ImGui::GetWindowSize();
  const char* title = app.load_error ? "Données illisibles" : "Coffre verrouillé";
  std::string line = app.load_error ? *app.load_error
                                    : std::string("Saisissez le mot de passe maître pour ouvrir les données.");
  ImGui::PushFont(semibold_font(22).font);
  // Measured while the large font is pushed, since CalcTextSize uses the current font; the message
  // below is measured after the pop for the same reason.
  ImVec2 ts = ImGui::CalcTextSize(title);
  ImGui::SetCursorPos(ImVec2(std::max(0.0f, (size.x - ts.x) / 2), size.y * 0.38f));
  text_colored(p.text, title);
  ImGui::PopFont();
  ImVec2 ls = ImGui::CalcTextSize(line.c_str());
  ImGui::SetCursorPosX(std::max(0.0f, (size.x - ls.x) / 2));
  text_colored(app.load_error ? p.danger : p.text_weak, line);
}

void show_mosaic(App&, std::vector<Action>&) {}

}  // namespace calv
