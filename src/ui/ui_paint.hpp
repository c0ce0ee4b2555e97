// Drawing pieces ImGui 1.86 does not have and every widget of ours reuses: sizes in points,
// text at any size in any of our font families (measured, laid out as one item, wrapped),
// soft shadows, and rows laid out from right to left with items centred vertically.
#pragma once

#include <optional>
#include <string_view>

#include <imgui.h>

#include "shell/frame_input.hpp"
#include "theme/color.hpp"
#include "theme/fonts.hpp"
#include "theme/look.hpp"

namespace calv {

// Points (before zoom) to ImGui units: the window's coordinates are points, and the zoom
// factor scales every size we hand to ImGui.
float pt(float points);
ImVec2 pt(float x, float y);

ImU32 col(Rgba c);
ImU32 col(Premul c);
// The colour as ImGui's floats (style colours, text colours).
ImVec4 v4(Rgba c);

// Vertical space of `points` between two items, counting the item spacing ImGui adds anyway.
void vspace(float points);

// The font of a family at a size in points (ImGui's current font when none is installed) and
// the size in ImGui units to draw it at.
struct SizedFont {
  ImFont* font = nullptr;
  float px = 0;
};
SizedFont sized_font(FontFamily family, float size_points);

// One line (or wrapped at `wrap_width` units when positive) of text in that font.
ImVec2 measure_text(std::string_view text, const SizedFont& f, float wrap_width = 0);
void paint_text(ImDrawList* dl, ImVec2 pos, std::string_view text, const SizedFont& f, ImU32 colour,
                float wrap_width = 0);
// Centred on a point; left edge on x and vertical centre on y.
void paint_text_centred(ImDrawList* dl, ImVec2 centre, std::string_view text, const SizedFont& f,
                        ImU32 colour);
void paint_text_left_centred(ImDrawList* dl, ImVec2 left_centre, std::string_view text,
                             const SizedFont& f, ImU32 colour);

// A label as one layout item, wrapping at the region's right edge when `wrap` is set.
ImVec2 label(std::string_view text, FontFamily family, float size_points, Rgba colour,
             bool wrap = false);

// A soft shadow under a rounded rectangle: offset, blur and spread in points, drawn as layers
// of decreasing opacity.
void paint_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding_points, const Shadow& s);

// Layout rows that run from right to left. Between begin and end, every widget of ours (and
// every native widget placed with place_item) is put left of the previous one, centred
// vertically in the row's height.
void begin_rtl_row(ImVec2 top_left, ImVec2 bottom_right, float spacing_points);
// The rectangle the items of the row took (empty when none), in ImGui units.
struct RtlRowResult {
  bool any = false;
  ImVec2 min, max;
};
RtlRowResult end_rtl_row();
bool in_rtl_row();
// A row that runs from left to right from `top_left`, items top-aligned.
void begin_ltr_row(ImVec2 top_left, float spacing_points);
RtlRowResult end_ltr_row();

// The width the current region offers: a settings card's inner width while its page is drawn,
// else what ImGui says is left on the line.
float region_width();
void push_region_width(float width);
void pop_region_width();

// Saves and restores ImGui's layout cursor around items drawn out of the flow (segments laid
// over their track), so the next item follows the last item of the flow.
class CursorKeeper {
 public:
  CursorKeeper();
  void restore();
 private:
  ImVec2 pos_, prev_line_pos_, prev_line_size_, curr_line_size_, max_pos_;
  float prev_base_ = 0, curr_base_ = 0;

  ImGuiID last_id_ = 0;
  ImVec2 last_min_, last_max_;
  int last_flags_ = 0, last_status_ = 0;
};

// Where the next item of `size` (ImGui units) goes: in a right-to-left row, its place in the
// row; otherwise the cursor. Moves the cursor there, so the caller's item lands on it.
ImVec2 place_item(ImVec2 size);

// An item of `size` at the place above: clickable (an invisible button that takes focus) or
// hover-only. Returns its toolkit state.
struct ItemState {
  ImVec2 min, max;
  bool hovered = false;
  bool held = false;             // a pointer button is held down on it
  bool toolkit_clicked = false;  // what ImGui alone reported
  bool clicked = false;          // by the click rule
  bool changed = false;          // the widget changed the value it edits
  Rect rect() const { return Rect{min.x, min.y, max.x, max.y}; }
};
// What every widget returns.
using Response = ItemState;
ItemState clickable_item(const char* id, ImVec2 size);
ItemState hover_item(const char* id, ImVec2 size);

Rect to_rect(ImVec2 min, ImVec2 max);

// Called by a secret field after its ImGui item: when ImGui edits it, its buffers are wiped
// by the first item drawn once the field is gone.
void note_secret_field(ImGuiID id);

// Animations ask for another frame through this flag; the frame that drives the widgets
// reads and clears it once per frame and asks the shell for a repaint.
void request_ui_repaint();
bool take_ui_repaint_request();

}  // namespace calv
