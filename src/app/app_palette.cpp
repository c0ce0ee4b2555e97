// The command palette in the frame: opening it (the ribbon's quick search; Ctrl+K is one of
// the window's shortcuts), then, while it is open and data is loaded, its results, keys,
// window, closing and the chosen row.
#include <imgui.h>

#include "app/app.hpp"
#include "app/palette/palette_results.hpp"
#include "app/palette/quick_search.hpp"
#include "ui/input_queries.hpp"

namespace calv {

void App::open_command_palette() {
  command_palette.palette_open = true;
  command_palette.palette_query.clear();
  command_palette.palette_selection = 0;
}

void App::run_command_palette(ShellFrame& frame) {
  PaletteState& pal = command_palette;
  const FrameInput& input = frame.input();
  if (!pal.palette_open || !doc.data) return;

  std::vector<PaletteSession> open;
  open.reserve(sessions.sessions.size());
  for (const auto& s : sessions.sessions) open.push_back(PaletteSession{s->id, s->name, s->status_label(), s->entry_kind});
  const std::vector<PaletteItem> results = build_palette_results(pal.palette_query, open, *doc.data);

  const bool up = ctx_key_pressed(input, Key::Up);
  const bool down = ctx_key_pressed(input, Key::Down);
  pal.palette_selection = move_palette_selection(pal.palette_selection, results.size(), up, down);

  QuickSearchOutcome out = show_quick_search(
      QuickSearchInput{pal.palette_query, pal.palette_selection, results, up, down, drawn.ui_elements});

  if (out.topmost && ctx_escape_pressed(input)) {
    pal.palette_open = false;
  } else if (out.backdrop_clicked) {
    pal.palette_open = false;
  }
  std::optional<std::size_t> chosen = out.clicked;
  if (!chosen && ctx_enter_pressed(input) && pal.palette_selection < results.size()) chosen = pal.palette_selection;
  if (!chosen) return;
  pal.palette_open = false;
  const PaletteItem& item = results[*chosen];
  switch (item.kind) {
    case PaletteKind::Entry:
      dispatch(act::SelectEntry{item.target});
      dispatch(act::OpenEntry{item.target});
      break;
    case PaletteKind::Session: dispatch(act::ShowTab{MainView::of_session(item.target)}); break;
    case PaletteKind::Workspace: dispatch(act::OpenWorkspace{static_cast<std::size_t>(item.target)}); break;
    case PaletteKind::Command: run_palette_command(static_cast<std::uint8_t>(item.target)); break;
  }
}

void App::run_palette_command(std::uint8_t code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4:
      dispatch(act::ApplyLayoutPreset{static_cast<LayoutPreset>(code)});
      break;
    case 5: dispatch(act::NewEntry{std::nullopt, EntryKind::Rdp}); break;
    case 6: dialogs.settings_open = true; break;
    case 7: dispatch(act::LockVault{}); break;
    case 8: dispatch(act::ToggleSessionFullscreen{std::nullopt}); break;
    case 10: dispatch(act::LeaveMosaic{}); break;
    case 11: dispatch(act::ToggleDeclutter{}); break;
    case 12: nav.nav_shown = !nav.nav_shown; break;
    case 13:
      if (doc.data) {
        doc.data->settings.dark = !doc.data->settings.dark;
        doc.dirty = true;
      }
      break;
    case 14: dialogs.show_generator = true; break;
    case 15:
      nav.log_tab_shown = true;
      dispatch(act::ShowTab{MainView::log()});
      break;
    case 16: dispatch(act::TestAllConnections{}); break;
    case 17: dispatch(act::ToggleBroadcastTyping{}); break;
    default: break;
  }
}

}  // namespace calv
