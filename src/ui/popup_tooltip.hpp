// Popups and hover texts per layer. A layer is a top-level window of the interface (the
// main window's panels, one dialog card, a detached window); a popup or menu opened from
// a widget belongs to the layer of that widget. While a layer has a popup open its
// widgets show no tooltip, so a hover text never covers an open menu. Several tooltips of
// one widget in one frame stack: each is placed beyond the ones already shown, which is
// what the remembered bounding rectangle and count are for.
//
// The state lives in the GUI context's record (ui/widget_context.hpp) and follows the
// context's frame counter, so it needs no reset call.
#pragma once

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "shell/frame_input.hpp"

namespace calv {

using LayerId = ImGuiID;

// The layer of the window being drawn: its root window, a popup counting as part of the
// window that opened it. 0 outside any window.
LayerId ctx_current_layer();

// Records that the popup `popup_id` is open in this frame on the current layer.
void ctx_popup_state(ImGuiID popup_id);
// Whether `layer` has a popup recorded in this frame or the previous one (a popup drawn
// after a widget still hides that widget's tooltip).
bool ctx_layer_has_popup(LayerId layer);

struct TooltipState {
  Rect rect;       // what the widget's tooltips of this frame cover, the widget included
  int count = 0;   // tooltips shown for it in this frame
  friend bool operator==(const TooltipState&, const TooltipState&) = default;
};

// Marks `widget` as the one showing a tooltip on `layer` in this frame. Marking another
// widget, or the same one in a new frame, starts again from the widget's rectangle.
void ctx_tooltip_mark(LayerId layer, ImGuiID widget, Rect widget_rect);
// The state remembered for `widget` on `layer`; when it is not the marked widget of this
// frame, the widget's rectangle and 0.
TooltipState ctx_tooltip_state(LayerId layer, ImGuiID widget, Rect widget_rect);
// Stores the state after a tooltip was shown for the marked widget.
void ctx_tooltip_remember(LayerId layer, ImGuiID widget, TooltipState state);

// The hover text of the last item drawn: shown while the item is hovered and its layer has
// no popup open; placed below what the item's tooltips already cover, or above it while a
// finger is on the screen (below would sit under the finger). Returns whether it showed.
bool ctx_item_tooltip(std::string_view text);

}  // namespace calv
