// The pane layout and the workspaces: the mosaic's own actions and the bookkeeping around
// opening and closing sessions in panes.
#include <algorithm>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/workspace/layout_ops.hpp"
#include "model/helpers.hpp"

namespace calv {

namespace {

// Pairs each session's id with the id of the entry it came from, in list order. Snapshots use the
// pairs to turn session ids into entry ids, and open_workspace uses them the other way round.
// Ended sessions and those with entry id 0 are included.
SessionEntryPairs session_pairs(const std::vector<std::unique_ptr<Session>>& sessions) {
  SessionEntryPairs out;
  out.reserve(sessions.size());
  for (const auto& s : sessions) out.emplace_back(s->id, s->entry_id);
  return out;
}

}  // namespace

// The main view may still name a session that has since been closed, so the id is looked up again
// at each call. Callers thus get either a session that exists or nothing.
std::optional<std::uint64_t> App::shown_session() const {
  if (nav.main_view.kind != MainView::Kind::Session) return std::nullopt;
  if (!find_session(nav.main_view.session)) return std::nullopt;
  return nav.main_view.session;
}

// Changes the main view alone: the panes, the zoom and the active pane stay as they are. The id is
// not checked here; shown_session does that when it reads it.
void App::show_session_tab(std::uint64_t id) { nav.main_view = MainView::of_session(id); }

void App::end_session_fullscreen() {
  sessions.session_fullscreen = false;
  sessions.fullscreen_bar_shown = false;
  // Only a zoom that full screen itself set is undone. A pane the user had maximised with ZoomPane
  // has the flag at false and stays maximised.
  if (mosaic.zoom_by_fullscreen) {
    mosaic.zoomed_pane.reset();
    mosaic.zoom_by_fullscreen = false;
  }
  // The window goes back to what window_fullscreen says, so a window that flag records as full
  // screen is not forced out of it.
  mosaic.window_fullscreen_request = sessions.window_fullscreen;
}

// Drops the panes without closing their sessions. The session of the active pane becomes the main
// view, so the user stays on what they were working in. If that pane is empty or its number is out
// of range, the main view is left alone.
void App::leave_mosaic() {
  mosaic.broadcast_typing = false;
  if (mosaic.layout) {
    std::optional<std::uint64_t> held;
    auto leaves = collect_leaves(*mosaic.layout);
    // Must be read before the layout is reset, since the pane number means nothing without it.
    if (mosaic.active_pane < leaves.size()) held = leaves[mosaic.active_pane];
    mosaic.layout.reset();
    mosaic.zoomed_pane.reset();
    mosaic.active_pane = 0;
    if (held) show_session_tab(*held);
  } else {
    mosaic.zoomed_pane.reset();
    mosaic.active_pane = 0;
  }
}

// Makes a session visible within the mosaic. zoomed_pane holds a session id, not a pane number, so
// a zoom on another session is lifted first, as it would hide this one. Without a mosaic nothing
// more is needed.
void App::show_session_in_pane(std::uint64_t id) {
  if (mosaic.zoomed_pane && *mosaic.zoomed_pane != id) mosaic.zoomed_pane.reset();
  if (!mosaic.layout) return;
  // A session already in a pane is only made active there; writing it into the active pane too
  // would show it twice.
  if (auto pane = pane_of(*mosaic.layout, id)) {
    mosaic.active_pane = *pane;
    return;
  }
  std::size_t n = leaf_count(*mosaic.layout);
  // The active pane number can lag behind a layout that shrank: with 2 panes left and active_pane
  // at 3, pane 1 is used. The session that was in the pane is replaced, not closed.
  std::size_t target = std::min(mosaic.active_pane, n - 1);
  if (Layout::Leaf* leaf = nth_leaf(*mosaic.layout, target)) leaf->entry = id;
}

// Gives a new session the first free pane, and otherwise lets it take over the active one through
// show_session_in_pane. With panes 5, empty, 7 and a new session 9, the result is 5, 9, 7 with
// pane 1 active.
void App::place_new_session(std::uint64_t id) {
  show_session_tab(id);
  if (!mosaic.layout) return;
  auto leaves = collect_leaves(*mosaic.layout);
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    // A pane naming a session that no longer exists counts as free too.
    if (!leaves[i] || !find_session(*leaves[i])) {
      nth_leaf(*mosaic.layout, i)->entry = id;
      mosaic.active_pane = i;
      mosaic.zoomed_pane.reset();
      return;
    }
  }
  if (mosaic.zoomed_pane && *mosaic.zoomed_pane != id) mosaic.zoomed_pane.reset();
  show_session_in_pane(id);
}

// Expects the session to be out of sessions.sessions already: step 5 tests for an empty list, and
// would not see the last session as gone otherwise. The main view is not touched, as shown_session
// ignores an id that no longer exists.
void App::after_session_closed(std::uint64_t id) {
  // 1. Its file-transfer panel.
  close_sftp_panel(id);
  // 2. Its separate window.
  sessions.detached.erase(id);
  // 3. The maximised pane.
  if (mosaic.zoomed_pane == id) {
    mosaic.zoomed_pane.reset();
    mosaic.zoom_by_fullscreen = false;
  }
  // 4. Its panes.
  if (mosaic.layout) {
    clear_entry(*mosaic.layout, id);
    // A mosaic is kept as long as one pane still holds a session; with none left it is dropped
    // rather than shown as empty panes.
    if (pane_leaf_ids(*mosaic.layout).empty()) {
      mosaic.layout.reset();
      mosaic.active_pane = 0;
    }
  }
  // 5. Full screen with nothing left to show.
  if (sessions.sessions.empty() && sessions.session_fullscreen) end_session_fullscreen();
}

// Records the open sessions by entry id, since session ids do not outlive their sessions. Two
// sessions of the same entry give one tab. Returns nothing when no session comes from a saved
// entry.
std::optional<Workspace> App::snapshot_workspace(std::string name) const {
  Workspace w;
  for (const auto& s : sessions.sessions) {
    if (s->entry_id == 0) continue;
    if (std::find(w.tabs.begin(), w.tabs.end(), s->entry_id) != w.tabs.end()) continue;
    w.tabs.push_back(s->entry_id);
  }
  if (sessions.sessions.empty() || w.tabs.empty()) return std::nullopt;
  if (auto shown = shown_session()) {
    if (const Session* s = find_session(*shown); s && s->entry_id != 0) w.active = s->entry_id;
  }
  if (mosaic.layout) w.layout = map_sessions_to_entries(*mosaic.layout, session_pairs(sessions.sessions));
  w.created = now_local_timestamp(*clock);
  w.name = std::move(name);
  return w;
}

// Adds the workspace's sessions to those already open; none is closed. The order matters: sessions
// are opened before the layout is mapped, because the mapping needs their ids.
void App::open_workspace(const Workspace& w) {
  // 1.
  mosaic.layout.reset();
  mosaic.zoomed_pane.reset();
  mosaic.zoom_by_fullscreen = false;
  // 2.
  std::vector<Entry> waiting;
  for (std::uint64_t e : w.tabs) {
    // An entry with a running session is not opened again, while one whose session has ended is.
    // Entries deleted since the workspace was saved are skipped below.
    bool live = std::any_of(sessions.sessions.begin(), sessions.sessions.end(),
                            [&](const auto& s) { return s->entry_id == e && !s->ended(); });
    if (live || !doc.data) continue;
    const Entry* entry = doc.entries.find(*doc.data, e);
    if (!entry) continue;
    Entry copy = *entry;
    if (needs_credential_prompt(copy)) {
      // Entries that need credentials are set aside, so that one request carries them all: the
      // first is asked for and the rest travel with it, instead of several prompts competing.
      waiting.push_back(std::move(copy));
    } else {
      open_session(std::move(copy), true, std::nullopt);
    }
  }
  // 3.
  if (!waiting.empty()) {
    Entry first = std::move(waiting.front());
    waiting.erase(waiting.begin());
    ask_credentials(std::move(first), true, std::move(waiting), false, 0);
  }
  // 4.
  if (w.layout) {
    std::vector<std::uint64_t> used;
    // Turns the saved entry ids back into the ids of the sessions present now. An entry still
    // waiting for its credentials has no session to pair with yet.
    mosaic.layout = map_entries_to_sessions(*w.layout, session_pairs(sessions.sessions), used);
    mosaic.active_pane = 0;
  }
  // 5.
  const Session* show = nullptr;
  if (w.active) {
    // Searched from the end, so that when several sessions share the entry the one latest in the
    // list is shown: with entries 4, 7, 4 and 4 active, the third is chosen.
    for (auto it = sessions.sessions.rbegin(); it != sessions.sessions.rend(); ++it)
      if ((*it)->entry_id == *w.active) {
        show = it->get();
        break;
      }
  }
  if (!show && !sessions.sessions.empty()) show = sessions.sessions.back().get();
  if (show) {
    show_session_tab(show->id);
    if (mosaic.layout) {
      if (auto pane = pane_of(*mosaic.layout, show->id)) mosaic.active_pane = *pane;
    }
  }
}

// Called in each frame, but acts once. While the data is locked the flag stays set, so the
// reopening waits for the unlock.
void App::reopen_last_session_once() {
  if (!window.reopen_pending || !doc.data) return;
  // Cleared before the settings are looked at, so the single try is used up even when reopening is
  // off, and a later unlock does not open the sessions again.
  window.reopen_pending = false;
  if (doc.data->settings.reopen_sessions && doc.data->last_session && !doc.data->last_session->tabs.empty()) {
    Workspace copy = *doc.data->last_session;
    open_workspace(copy);
  }
}

// Returns true when the action is one of the mosaic's, even if it was refused or had nothing to
// do, and false for the other kinds. An action type without a branch here falls silently into that
// last case.
bool App::apply_layout_action(const Action& action) {
  return std::visit(
      [&](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::ToggleSessionFullscreen>) {
          if (sessions.session_fullscreen) {
            end_session_fullscreen();
            return true;
          }
          if (a.session) {
            show_session_tab(*a.session);
            // In a mosaic the session is zoomed to fill the screen, and the flag lets
            // end_session_fullscreen undo it. An existing zoom is left as it is, flag included.
            if (mosaic.layout && !mosaic.zoomed_pane) {
              mosaic.zoomed_pane = *a.session;
              mosaic.zoom_by_fullscreen = true;
            }
          } else if (!shown_session()) {
            set_status("Ouvrez d'abord une session", StatusKind::Error);
            return true;
          }
          sessions.session_fullscreen = true;
          sessions.fullscreen_bar_shown = false;
          mosaic.fullscreen_bar_pinned = false;
          mosaic.window_fullscreen_request = true;
          if (!doc.data || doc.data->settings.fullscreen_bar)
            set_status("Plein écran : amenez la souris en haut de l'écran pour afficher la barre de contrôle",
                       StatusKind::Info);
          else
            set_status("Plein écran : F11 pour quitter", StatusKind::Info);
          return true;
        } else if constexpr (std::is_same_v<T, act::ApplyLayoutPreset>) {
          std::optional<std::uint64_t> primary = shown_session();
          if (!primary && !sessions.sessions.empty()) primary = sessions.sessions.back()->id;
          std::vector<std::uint64_t> ids;
          // The order of ids decides who gets a pane first: sessions already in panes, then the
          // shown one, then the others, each once. With panes 3, 5, session 5 shown and sessions
          // 2, 3, 5 open, the list is 3, 5, 2.
          auto add = [&](std::uint64_t id) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
          };
          if (mosaic.layout)
            for (std::uint64_t id : pane_leaf_ids(*mosaic.layout)) add(id);
          if (primary) add(*primary);
          for (const auto& s : sessions.sessions) add(s->id);
          mosaic.layout = preset_layout(a.preset, ids);
          mosaic.active_pane = 0;
          mosaic.zoomed_pane.reset();
          mosaic.zoom_by_fullscreen = false;
          if (!ids.empty()) show_session_tab(ids.front());
          std::size_t panes = preset_pane_count(a.preset);
          // The test also guards the unsigned subtraction: 4 panes for 3 sessions reports 1 empty
          // pane, while more sessions than panes would wrap round.
          if (panes > ids.size())
            set_status(fmt::format("{} volet(s) vide(s) : glissez-y un onglet ou choisissez une session",
                                   panes - ids.size()),
                       StatusKind::Info);
          return true;
        } else if constexpr (std::is_same_v<T, act::SplitPane>) {
          if (!mosaic.layout) return true;
          // The first open session not yet in a pane fills the new one; if all are placed, it
          // stays empty.
          std::optional<std::uint64_t> candidate;
          auto held = pane_leaf_ids(*mosaic.layout);
          for (const auto& s : sessions.sessions)
            if (std::find(held.begin(), held.end(), s->id) == held.end()) {
              candidate = s->id;
              break;
            }
          if (Layout* node = nth_leaf_node(*mosaic.layout, a.pane)) {
            Layout old = std::move(*node);
            *node = Layout::split(a.direction == 1, 0.5f, std::move(old), Layout::leaf(candidate));
            // The old content becomes the first half of the split and keeps its number, so the new
            // pane comes right after it: splitting pane 1 makes the new one pane 2, and the former
            // pane 2 becomes 3.
            mosaic.active_pane = a.pane + 1;
            mosaic.zoomed_pane.reset();
            mosaic.zoom_by_fullscreen = false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, act::PlaceBesideActive>) {
          const std::uint64_t s = a.session;
          // Sides 0 and 1 split vertically, 2 and 3 do not. When the mosaic is created here, sides
          // 0 and 2 put the session first.
          const bool vertical = a.side == 0 || a.side == 1;
          if (!mosaic.layout) {
            std::optional<std::uint64_t> other = shown_session();
            if (other == s) other.reset();
            // With no other session shown, any other open one becomes the neighbour; if there is
            // none, that half starts empty.
            if (!other)
              for (const auto& x : sessions.sessions)
                if (x->id != s) {
                  other = x->id;
                  break;
                }
            if (a.side == 0 || a.side == 2) {
              mosaic.layout = Layout::split(vertical, 0.5f, Layout::leaf(s), Layout::leaf(other));
              mosaic.active_pane = 0;
            } else {
              mosaic.layout = Layout::split(vertical, 0.5f, Layout::leaf(other), Layout::leaf(s));
              mosaic.active_pane = 1;
            }
          } else {
            // Taken out of its present pane first, so that the session does not end up in two.
            clear_entry(*mosaic.layout, s);
            std::size_t n = leaf_count(*mosaic.layout);
            std::size_t i = std::min(mosaic.active_pane, n - 1);
            Layout* node = nth_leaf_node(*mosaic.layout, i);
            Layout old = std::move(*node);
            *node = Layout::split(vertical, 0.5f, std::move(old), Layout::leaf(s));
            mosaic.active_pane = i + 1;
          }
          mosaic.zoomed_pane.reset();
          mosaic.zoom_by_fullscreen = false;
          show_session_tab(s);
          if (Session* placed = find_session(s)) placed->focus_wanted = true;  // typing goes on there
          return true;
        } else if constexpr (std::is_same_v<T, act::ShowInPane>) {
          if (!mosaic.layout) return true;
          clear_entry(*mosaic.layout, a.session);
          if (Layout::Leaf* leaf = nth_leaf(*mosaic.layout, a.pane)) leaf->entry = a.session;
          mosaic.active_pane = a.pane;
          show_session_tab(a.session);
          if (Session* s = find_session(a.session)) s->focus_wanted = true;
          return true;
        } else if constexpr (std::is_same_v<T, act::ClosePane>) {
          if (!mosaic.layout) return true;
          std::size_t n = leaf_count(*mosaic.layout);
          // Closing the only pane, or one whose number is out of range, leaves the mosaic
          // altogether.
          if (n <= 1 || a.pane >= n) {
            leave_mosaic();
            return true;
          }
          remove_pane(*mosaic.layout, a.pane);
          // A single remaining pane is no mosaic: its session goes back to being the plain main
          // view.
          if (leaf_count(*mosaic.layout) == 1) {
            leave_mosaic();
          } else {
            mosaic.active_pane = std::min(mosaic.active_pane, leaf_count(*mosaic.layout) - 1);
          }
          return true;
        } else if constexpr (std::is_same_v<T, act::ZoomPane>) {
          // An empty session lifts the zoom. Clearing the flag marks the zoom as the user's own,
          // so leaving full screen keeps it.
          mosaic.zoomed_pane = a.session;
          mosaic.zoom_by_fullscreen = false;
          if (a.session) show_session_tab(*a.session);
          return true;
        } else if constexpr (std::is_same_v<T, act::EqualizePanes>) {
          if (mosaic.layout) equalize(*mosaic.layout);
          return true;
        } else if constexpr (std::is_same_v<T, act::LeaveMosaic>) {
          leave_mosaic();
          return true;
        } else if constexpr (std::is_same_v<T, act::ToggleDeclutter>) {
          if (!doc.data) return true;
          Settings& st = doc.data->settings;
          // The saved values double as the on/off state: their presence means the decluttered view
          // is on.
          if (!mosaic.declutter_saved) {
            mosaic.declutter_saved =
                DeclutterSaved{st.ribbon_collapsed, st.show_status_bar, nav.nav_shown, st.session_bar, st.show_tabs};
            st.ribbon_collapsed = true;
            st.show_status_bar = false;
            nav.nav_shown = false;
            st.session_bar = 1;
          } else {
            const DeclutterSaved& d = *mosaic.declutter_saved;
            st.ribbon_collapsed = d.ribbon_collapsed;
            st.show_status_bar = d.show_status_bar;
            nav.nav_shown = d.nav_visible;
            st.session_bar = d.session_bar;
            st.show_tabs = d.show_tabs;
            // Last, because d refers to the value inside this optional.
            mosaic.declutter_saved.reset();
          }
          doc.dirty = true;
          return true;
        } else if constexpr (std::is_same_v<T, act::ToggleBroadcastTyping>) {
          if (mosaic.broadcast_typing) {
            mosaic.broadcast_typing = false;
            set_status("Saisie simultanée désactivée", StatusKind::Info);
            return true;
          }
          // No mosaic counts as zero, so typing to several sessions cannot be turned on without
          // one. Turning it off, above, needs no such check.
          std::size_t n = mosaic.layout ? pane_session_ids(*mosaic.layout, sessions.sessions).size() : 0;
          if (n < 2) {
            set_status("Saisie simultanée : affichez au moins deux terminaux dans la mosaïque", StatusKind::Error);
            return true;
          }
          mosaic.broadcast_typing = true;
          set_status(fmt::format("Saisie simultanée activée : ce que vous tapez va dans les {} terminaux affichés", n),
                     StatusKind::Info);
          return true;
        } else if constexpr (std::is_same_v<T, act::SaveWorkspace>) {
          std::string name(trim_white(a.name));
          auto snap = snapshot_workspace(name);
          if (!snap) {
            set_status("Aucune session enregistrée à mémoriser (les connexions rapides ne sont pas gardées)",
                       StatusKind::Error);
            return true;
          }
          if (name.empty()) {
            set_status("Donnez un nom à l'espace de travail", StatusKind::Error);
            return true;
          }
          if (!doc.data) return true;
          // Counted before the snapshot is moved into the list, as the log line below needs it.
          std::size_t tabs = snap->tabs.size();
          auto& list = doc.data->workspaces;
          // Saving under a name already in the list replaces that workspace in its place instead
          // of adding a second.
          if (auto k = find_workspace(list, name))
            list[*k] = std::move(*snap);
          else
            list.push_back(std::move(*snap));
          log(fmt::format("Espace de travail enregistré : {} ({} session(s))", name, tabs));
          doc.dirty = true;
          mosaic.workspace_name.clear();
          set_status(fmt::format("Espace « {} » enregistré", name), StatusKind::Info);
          return true;
        } else if constexpr (std::is_same_v<T, act::OpenWorkspace>) {
          if (!doc.data || a.index >= doc.data->workspaces.size()) return true;
          // A copy, so that opening sessions cannot change the workspace while it is being read,
          // nor the name shown afterwards.
          Workspace copy = doc.data->workspaces[a.index];
          open_workspace(copy);
          set_status(fmt::format("Espace « {} » ouvert", copy.name), StatusKind::Info);
          return true;
        } else if constexpr (std::is_same_v<T, act::DeleteWorkspace>) {
          if (!doc.data || a.index >= doc.data->workspaces.size()) return true;
          std::string name = doc.data->workspaces[a.index].name;
          doc.data->workspaces.erase(doc.data->workspaces.begin() + static_cast<std::ptrdiff_t>(a.index));
          log(fmt::format("Espace de travail supprimé : {}", name));
          doc.dirty = true;
          return true;
        } else {
          return false;
        }
      },
      action);
}

}  // namespace calv
