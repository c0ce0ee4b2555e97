/*
 * Times how long a revealed password stays visible, and carries the navigation state to and from
 * the data file's UiState. The timer has to be polled: a call starts, continues or ends the count
 * kept in the NavState, and the time it returns tells how much of the reveal is left. Saving
 * copies the fields as they are, while loading checks ids, indexes and paths, since stored values
 * may no longer fit the data.
 */
#include "app/nav/nav_state.hpp"

#include "ui/import_sources.hpp"

namespace calv {

std::optional<std::chrono::milliseconds> update_password_reveal(NavState& nav, const Settings* settings,
                                                                Clock::Mono now) {
  if (!nav.password_revealed) {
    nav.reveal_started.reset();
    return std::nullopt;
  }
  std::uint32_t secs = settings ? settings->view_password_seconds : 5;
  if (secs < 1 || secs > 720) secs = 5;
  const std::chrono::seconds limit(secs);
  if (!nav.reveal_started) nav.reveal_started = now;
  const auto shown = std::chrono::duration_cast<std::chrono::seconds>(now - *nav.reveal_started);
  // Whole seconds are compared, so with a limit of 5 an elapsed 4.9 s counts as 4 and the password
  // stays shown.
  if (now >= *nav.reveal_started && shown >= limit) {
    nav.password_revealed = false;
    nav.reveal_started.reset();
    return std::nullopt;
  }
  // Rounded up, so that a wait of this length cannot end just before the limit.
  return std::chrono::ceil<std::chrono::milliseconds>(*nav.reveal_started + limit - now);
}

UiState build_ui_state(const NavState& nav) {
  UiState ui;
  ui.expanded = nav.expanded;
  ui.selected = nav.selected;
  ui.nav = nav.nav_section;
  ui.hide_nav = !nav.nav_shown;
  ui.ribbon = nav.ribbon_tab;
  ui.quick_kind = nav.quick_kind;
  ui.import_paths = nav.import_paths;
  ui.transfer_path = nav.transfer_path;
  ui.sftp_dirs = nav.sftp_dirs;
  return ui;
}

void apply_ui_state(NavState& nav, const Data& data, EntryLookup& entries) {
  const UiState& ui = data.ui;
  if (!ui.expanded.empty()) {
    nav.expanded = ui.expanded;
  } else {
    for (const Entry& e : data.entries) {
      if (e.kind == EntryKind::Folder && !e.parent) nav.expanded.insert(e.id);
    }
  }
  if (ui.selected && entries.find(data, *ui.selected)) nav.selected = *ui.selected;
  nav.nav_section = ui.nav < 4 ? ui.nav : 0;
  nav.ribbon_tab = ui.ribbon < 4 ? ui.ribbon : 0;
  nav.nav_shown = !ui.hide_nav;
  if (ui.quick_kind) nav.quick_kind = *ui.quick_kind;
  // Looking up only the known labels drops saved paths whose import source no longer exists.
  for (const ImportMenuRow& source : kImportSources) {
    auto it = ui.import_paths.find(std::string(source.label));
    if (it != ui.import_paths.end() && !it->second.empty()) nav.import_paths[it->first] = it->second;
  }
  if (!ui.transfer_path.empty()) nav.transfer_path = ui.transfer_path;
  nav.sftp_dirs = ui.sftp_dirs;
}

}  // namespace calv
