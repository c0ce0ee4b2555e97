/*
 * Keeps the record of one frame: begin_frame empties it, draw_panel adds a panel once its body has
 * run, and end_frame closes the list of controls.
 */
#include "app/frame/frame_record.hpp"

namespace calv {

void FrameRecord::begin_frame() {
  drawn_panels.clear();
  panel_rects.clear();
  ui_elements_frame_start(ui_elements);
}

void FrameRecord::end_frame() { ui_elements_frame_end(ui_elements); }

void FrameRecord::record_panel(std::string_view name, Rect rect) {
  drawn_panels.push_back(name);
  // A name drawn twice in a frame is listed twice but keeps only its last rectangle.
  panel_rects[name] = rect;
}

void draw_panel(FrameRecord& record, std::string_view name, std::string_view imgui_id, Rect rect,
                const PanelStyle& style, float zoom, const std::function<void()>& body) {
  begin_panel(imgui_id, rect, style, zoom);
  if (body) body();
  end_panel();
  record.record_panel(name, rect);
}

}  // namespace calv
