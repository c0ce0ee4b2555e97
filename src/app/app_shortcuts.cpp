// The main window's keyboard shortcuts, read once per frame after the windows and before
// the command palette. While a control holds the keyboard (a text field being edited, a
// terminal view) only F11, Ctrl+F1, Ctrl+Shift+H and Ctrl+Shift+K act; while a dialog or
// the palette is on top, none does.
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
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
  const ShortcutFlags f = ctx_shortcut_flags(*in);
  const CtrlKReadings k = ctx_shortcut_ctrl_k(*in);
  const CtrlF1Readings f1 = ctx_shortcut_ctrl_f1(*in);

  if (f.f11) {
    const bool session_shown = nav.main_view.kind == MainView::Kind::Session;
    if (!sessions.session_fullscreen && !session_shown) {
      dispatch(act::ToggleWindowFullscreen{});
    } else {
      dispatch(act::ToggleSessionFullscreen{std::nullopt});
    }
  }
  if (f1.ctrl_f1 && doc.data) {
    doc.data->settings.ribbon_collapsed = !doc.data->settings.ribbon_collapsed;
    doc.dirty = true;
  }
  if (f1.ctrl_shift_h) dispatch(act::ToggleDeclutter{});
  auto open_palette = [&] {
    command_palette.palette_open = true;
    command_palette.palette_query.clear();
    command_palette.palette_selection = 0;
  };
  if (k.ctrl_shift_k) {
    open_palette();
    return;
  }
  const bool typing = keyboard_held();
  if (k.ctrl_k) {
    if (!typing) open_palette();
    return;
  }
  if (typing) return;
  if (f.ctrl_f) {
    nav.focus_search = true;
    nav.nav_shown = true;
    if (nav.nav_section == 3) nav.nav_section = 0;
  }
  if (f.ctrl_l) {
    lock_vault();
    return;
  }
  if (f.ctrl_b) nav.nav_shown = !nav.nav_shown;
  if (dialogs.editor.editor || nav.pending_delete) return;
  if (f.ctrl_n) dispatch(act::NewEntry{std::nullopt, EntryKind::Rdp});
  if (nav.main_view.kind == MainView::Kind::Home && nav.selected && doc.data) {
    const std::uint64_t id = *nav.selected;
    if (f.enter) {
      dispatch(act::OpenEntry{id});
    } else if (f.f2) {
      dispatch(act::EditEntry{id});
    } else if (f.del) {
      dispatch(act::DeleteEntry{id});
    } else if (f.ctrl_d) {
      dispatch(act::DuplicateEntry{id});
    }
  }
}

}  // namespace calv
