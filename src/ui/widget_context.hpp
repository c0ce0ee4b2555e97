// The widget kit's part of a GUI context's record (theme/gui_context.hpp): what the widgets
// keep between calls for one window. Nothing here is shared between two windows.
#pragma once

#include <unordered_map>
#include <vector>

#include <imgui.h>

#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/widgets.hpp"

namespace calv {

struct WidgetContextState {
  // A row laid out from its right end (or from its left end, `ltr`), as begin_rtl_row opens it.
  struct Row {
    float right = 0, top = 0, bottom = 0, spacing = 0;
    bool ltr = false;  // left to right from `right`, top-aligned
    bool any = false;
    ImVec2 min, max;
  };
  std::vector<Row> rows;
  std::vector<float> region_widths;
  // The secret field ImGui was editing, and the last frame it was drawn in.
  ImGuiID secret_id = 0;
  int secret_frame = -1;

  // The setting row being drawn, and our own popup menu: its id and the last frame it was drawn.
  CurrentSettingRow setting_row;
  ImGuiID open_popup = 0;
  int popup_frame = -1;

  // Modal layers: those registered in `modal_frame`, and the one painted on top at the end of
  // the frame before.
  int modal_frame = -1;
  std::vector<ImGuiID> modal_layers;
  ImGuiID modal_topmost = 0;

  // Popups open per layer in this frame and the one before, and the tooltips shown per widget.
  struct Tooltip {
    ImGuiID widget = 0;
    TooltipState state;
    int frame = -1;
  };
  int popup_state_frame = -1;
  std::vector<LayerId> popups_now;
  std::vector<LayerId> popups_before;
  std::unordered_map<LayerId, Tooltip> tooltips;

  // The controls recorded in this frame, for the element list.
  std::vector<FrameUiElement> recorded;
};

// The widget kit's state of the current GUI context.
WidgetContextState& widget_context();

}  // namespace calv
