// The command palette in the frame: opening it (the ribbon's quick search; Ctrl+K is one of
// the window's shortcuts), then, while it is open and data is loaded, its results, keys,
// window, closing and the chosen row.
#include <imgui.h>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "app/palette/palette_results.hpp"
#include "app/palette/quick_search.hpp"
#include "ui/input_queries.hpp"

namespace calv {

void App::open_command_palette() {
  command_palette.palette_open = true;
  command_palette.palette_query.clear();
  command_palette.palette_selection = 0;
  command_palette.search.clear();
}

void App::run_command_palette(ShellFrame& frame) {
  PaletteState& pal = command_palette;
  const FrameInput& input = frame.input();
  if (!pal.palette_open || !doc.data) return;

  std::vector<PaletteSession> open;
  open.reserve(sessions.sessions.size());
  for (const auto& s : sessions.sessions) open.push_back(PaletteSession{s->id, s->name, s->status_label(), s->entry_kind});
  const std::vector<PaletteItem> results =
      pal.search.results(pal.palette_query, open, *doc.data, doc.entries.version(), doc.entries.index());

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
  if (!pal.palette_open) pal.search.clear();
  std::optional<std::size_t> chosen = out.clicked;
  if (!chosen && ctx_enter_pressed(input) && pal.palette_selection < results.size()) chosen = pal.palette_selection;
  if (!chosen) return;
  pal.palette_open = false;
  pal.search.clear();
  const PaletteItem& item = results[*chosen];
  std::vector<Action> actions;
  switch (item.kind) {
    case PaletteKind::Entry:
      actions.push_back(act::SelectEntry{item.target});
      actions.push_back(act::OpenEntry{item.target});
      break;
    case PaletteKind::Session: actions.push_back(act::ShowTab{MainView::of_session(item.target)}); break;
    case PaletteKind::Workspace: actions.push_back(act::OpenWorkspace{static_cast<std::size_t>(item.target)}); break;
    case PaletteKind::Command:
      if (std::optional<Action> a = command_action(item.command)) actions.push_back(std::move(*a));
      break;
  }
  // At once, in this frame, the same way a panel's actions go.
  dispatch_all(actions);
}

}  // namespace calv
