// Every dialog is drawn through dialog_frame: the window is dimmed, a card sits in its middle
// with a header (icon tile, title, subtitle, close button), a separator and the caller's body,
// and everything below the dialog stops receiving input. Dialogs are our own layer stack,
// since several can be open at once: the layer painted on top at the end of a frame is the
// topmost one in the next frame, and only that one closes on Escape.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include <imgui.h>

#include "theme/color.hpp"

namespace calv {

// The texts are views: the caller keeps them alive for the call.
struct DialogRequest {
  std::string_view id;        // short lower-case word: "settings", "delete" ...
  std::string_view glyph;     // one icon-font character
  Rgba icon_colour;
  float width = 480;          // points
  std::string_view title;
  std::string_view subtitle;  // empty: no subtitle
  bool close_on_backdrop = false;
};

// Draws the dialog for this frame; `body` draws its content. True when the dialog should
// close: its close button was clicked, Escape was pressed while it was topmost (not in its
// first frame) and no popup was open, or its backdrop was clicked when that is allowed.
bool dialog_frame(const DialogRequest& request, const std::function<void()>& body);

struct ModalState {
  bool topmost = false;     // the layer was the topmost modal layer at the end of last frame
  bool popup_open = false;  // a popup (a combo box list, one of our menus) is open
};
// Registers `layer` as a modal layer for this frame and answers for it.
ModalState ctx_modal_state(ImGuiID layer);
// Whether a modal layer (a dialog, the command palette) was on top at the end of the last
// frame or has been drawn in this one so far.
bool ctx_modal_open();

// Look of the frame, in points.
inline constexpr float kDialogCardRounding = 14;
inline constexpr float kDialogScreenMargin = 40;
// The card's width for a wanted width on a screen of `screen_width` points.
float dialog_content_width(float wanted, float screen_width);

// The table of the program's dialogs: what each caller passes to the frame. Texts with "{}"
// are filled by the caller.
struct DialogEntry {
  std::string_view id;
  std::string_view width;  // a number, or the clamp rule on the screen width
  std::string_view glyph_name;
  char32_t glyph;
  std::string_view colour;  // palette field, or "kind"
  std::string_view title;
  std::string_view subtitle;
  bool close_on_backdrop;
};
std::span<const DialogEntry> dialog_table();
// Widths of the two dialogs that follow the screen.
float settings_dialog_width(float screen_width);
float records_dialog_width(float screen_width);

}  // namespace calv
