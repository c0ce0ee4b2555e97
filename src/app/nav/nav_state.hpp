// Selection and navigation: the selected entry, the open folders, what the central area
// shows, the navigation panel's section, visibility and width, the ribbon tab, the kind of
// the quick connection, and the paths the import, transfer and file-transfer dialogs
// remember. The fields marked saved go into the data file's UiState at every save.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/document/entry_lookup.hpp"
#include "app/nav/tree_rows.hpp"
#include "base/clock.hpp"
#include "model/data.hpp"
#include "model/entry.hpp"

namespace calv {

// What the central area shows.
struct MainView {
  enum class Kind : std::uint8_t { Home, Log, Session };
  Kind kind = Kind::Home;
  std::uint64_t session = 0;  // with Kind::Session
  static MainView home() { return {}; }
  static MainView log() { return {Kind::Log, 0}; }
  static MainView of_session(std::uint64_t id) { return {Kind::Session, id}; }
  friend bool operator==(const MainView&, const MainView&) = default;
};

struct NavState {
  std::optional<std::uint64_t> selected;  // saved
  std::optional<std::uint64_t> pending_delete;
  std::set<std::uint64_t> expanded;  // saved
  MainView main_view;
  std::uint8_t nav_section = 0;  // saved, 0..3
  bool nav_shown = true;          // saved as its negation
  float nav_width = 300;          // points, resizable 220..560
  std::uint8_t ribbon_tab = 0;    // saved, 0..3
  EntryKind quick_kind = EntryKind::Rdp;  // saved
  std::string quick_input;                // the quick-connect field; a connection keeps it
  bool password_revealed = false;
  std::optional<Clock::Mono> reveal_started;  // when the shown password was first drawn
  bool log_tab_shown = false;  // the journal has a tab of its own
  bool focus_search = false;   // the search field takes the keyboard focus when next drawn
  std::string tree_query;      // the navigation panel's search text, kept until cleared
  TreeRowsCache tree_rows;     // the tree's rows, kept while the tree and open folders stay
  TreeSearchCache tree_search;  // the search's results, kept while the query and entries stay
  std::map<std::string, std::string> import_paths;  // saved: import source label -> path
  std::string transfer_path;                        // saved
  std::map<std::uint64_t, std::string> sftp_dirs;   // saved: entry id -> remote folder
};

// Masks a revealed password once it has been shown for `Settings.view_password_seconds` whole
// seconds (a value outside 1..720, or no data, counts as 5). Returns how long it stays shown,
// while it is.
std::optional<std::chrono::milliseconds> update_password_reveal(NavState& nav, const Settings* settings,
                                                                Clock::Mono now);

// The saved interface state made from the navigation state.
UiState build_ui_state(const NavState& nav);

// Takes the saved interface state of `data` into `nav`: the saved open folders (the root
// folders when none were saved), the selection when its entry exists, the section and ribbon
// tab (a value of 4 or more becomes 0), the navigation panel's visibility, the quick kind
// when one was saved, the non-empty paths of the known import sources, the transfer path
// when not empty, and the remote folders.
void apply_ui_state(NavState& nav, const Data& data, EntryLookup& entries);

}  // namespace calv
