// The main window's keyboard shortcuts, read once per frame after the windows and before
// the command palette, from the command table's shortcut map, in its order. While a control
// holds the keyboard (a text field being edited, a terminal view) only F11, Ctrl+F1,
// Ctrl+Shift+H and Ctrl+Shift+K act; while a dialog or the palette is on top, none does. The
// commands go to the dispatcher like a panel's.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/commands.hpp"
#include "shell/input_pipeline.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/input_queries.hpp"

namespace calv {

namespace {

// A widget holds the keyboard: a text field being edited, or a view that claimed every key
// (the terminal and VNC views).
bool keyboard_held() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || g->ActiveId == 0) return false;
  return g->InputTextState.ID == g->ActiveId || g->ActiveIdUsingKeyInputMask != 0;
}

}  // namespace

void App::handle_shortcuts() {
  const FrameInput* in = current_frame_input();
  if (!in || !doc.data) return;
  if (ctx_modal_open() || command_palette.palette_open) return;
  const bool typing = keyboard_held();
  const bool editing = dialogs.editor.editor || nav.pending_delete;
  const bool home_selection = nav.main_view.kind == MainView::Kind::Home && nav.selected;
  auto gate_open = [&](KeyGate gate) {
    switch (gate) {
      case KeyGate::Always: return true;
      case KeyGate::NotTyping: return !typing;
      case KeyGate::NoEditor: return !typing && !editing;
      case KeyGate::HomeSelection: return !typing && !editing && home_selection;
    }
    return false;
  };
  const CommandContext context{nav.selected};
  std::vector<Action> actions;
  for (const KeyBinding& b : shortcut_map()) {
    if (!shortcut_pressed(*in, b.key)) continue;
    if (gate_open(b.key.gate))
      if (std::optional<Action> a = command_action(b.command, context)) actions.push_back(std::move(*a));
    if (b.key.stops) break;
  }
  dispatch_all(actions);
}

}  // namespace calv
