/*
 * Draws text and shadows straight into a draw list and gives widgets their place in rows, with
 * sizes scaled from points by the zoom factor. Widgets that take up layout space ask place_item
 * for a position; it reads the innermost row of the GUI context's record, moves that row's edge
 * along and leaves ImGui's cursor there for the item to be submitted next. Rows and region widths
 * are stacks, so each begin or push needs its matching end or pop, innermost first. Placing an
 * item also wipes the edit state of a secret field that is no longer drawn.
 */
#include "ui/ui_paint.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <imgui_internal.h>

#include "shell/frame_repaint.hpp"
#include "theme/theme.hpp"
#include "ui/input_queries.hpp"
#include "ui/widget_context.hpp"
#include "ui/widgets.hpp"

namespace calv {

float pt(float points) { return points * zoom_factor(); }
ImVec2 pt(float x, float y) { return ImVec2(pt(x), pt(y)); }

ImU32 col(Rgba c) { return to_imu32(c); }
ImU32 col(Premul c) { return ImGui::ColorConvertFloat4ToU32(to_imvec4(c)); }
ImVec4 v4(Rgba c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// At zoom 1 with an item spacing of 4, 10 points give a dummy 6 high, and the spacing after it
// completes the 10. A request below the spacing is clamped to a dummy of height 0.
void vspace(float points) { ImGui::Dummy(ImVec2(0, std::max(0.0f, pt(points) - ImGui::GetStyle().ItemSpacing.y))); }

SizedFont sized_font(FontFamily family, float size_points) {
  // The family is looked up with the size before zoom; only the drawing size returned below is
  // zoomed.
  FontRef f = family_font(family, size_points);
  ImFont* font = f.font ? f.font : ImGui::GetFont();
  return SizedFont{font, pt(size_points)};
}

ImVec2 measure_text(std::string_view text, const SizedFont& f, float wrap_width) {
  if (text.empty()) return ImVec2(0, f.px);
  return f.font->CalcTextSizeA(f.px, FLT_MAX, wrap_width > 0 ? wrap_width : 0.0f, text.data(),
                               text.data() + text.size());
}

void paint_text(ImDrawList* dl, ImVec2 pos, std::string_view text, const SizedFont& f,
                ImU32 colour, float wrap_width) {
  if (text.empty()) return;
  dl->AddText(f.font, f.px, pos, colour, text.data(), text.data() + text.size(),
              wrap_width > 0 ? wrap_width : 0.0f);
}

void paint_text_centred(ImDrawList* dl, ImVec2 centre, std::string_view text, const SizedFont& f,
                        ImU32 colour) {
  ImVec2 s = measure_text(text, f);
  // Halving gives fractions, so the corner is floored to a whole unit: centre 50.5 and width 20
  // give 40.5, drawn at 40.
  paint_text(dl, ImVec2(std::floor(centre.x - s.x / 2), std::floor(centre.y - s.y / 2)), text, f,
             colour);
}

void paint_text_left_centred(ImDrawList* dl, ImVec2 left_centre, std::string_view text,
                             const SizedFont& f, ImU32 colour) {
  ImVec2 s = measure_text(text, f);
  paint_text(dl, ImVec2(left_centre.x, std::floor(left_centre.y - s.y / 2)), text, f, colour);
}

ImVec2 label(std::string_view text, FontFamily family, float size_points, Rgba colour, bool wrap) {
  SizedFont f = sized_font(family, size_points);
  float wrap_w = 0;
  // At least 1, because a wrap width of 0 or less turns wrapping off in measure_text and
  // paint_text.
  if (wrap) wrap_w = std::max(1.0f, region_width());
  ImVec2 size = measure_text(text, f, wrap_w);
  ImVec2 pos = place_item(size);
  ImGui::Dummy(size);
  paint_text(ImGui::GetWindowDrawList(), pos, text, f, col(colour), wrap_w);
  return size;
}

void paint_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding_points, const Shadow& s) {
  if (s.color.a == 0) return;
  const float blur = pt(s.blur);
  // One layer per two points of blur, within bounds: blur 20 gives 10 layers, blur 4 gives 4, blur
  // 60 gives 16.
  const int layers = std::clamp(static_cast<int>(s.blur / 2), 4, 16);
  // Alpha per layer such that the layers stacked over the shape give the shadow's alpha.
  const float total = s.color.a / 255.0f;
  // Solves 1 - (1 - each)^layers = total. Alpha 128 over 4 layers gives about 0.16 each, drawn as
  // alpha 41.
  const float each = 1.0f - std::pow(1.0f - total, 1.0f / static_cast<float>(layers));
  ImVec2 off = pt(s.dx, s.dy);
  for (int i = 0; i < layers; ++i) {
    // From the outermost (blur/2 outside the spread shape) to the innermost (blur/2 inside).
    float e = pt(s.spread) + blur / 2 - blur * (static_cast<float>(i) + 0.5f) / layers;
    // With blur 20, no spread and 10 layers at zoom 1, e runs from 9 down to -9 in steps of 2.
    ImVec2 a(min.x + off.x - e, min.y + off.y - e), b(max.x + off.x + e, max.y + off.y + e);
    // A negative e can shrink the inner layers of a small shape to nothing.
    if (b.x <= a.x || b.y <= a.y) continue;
    float r = std::max(0.0f, pt(rounding_points) + e);
    dl->AddRectFilled(a, b, IM_COL32(s.color.r, s.color.g, s.color.b,
                                     static_cast<int>(each * 255.0f + 0.5f)), r);
  }
}

namespace {

using RtlRow = WidgetContextState::Row;

// A secret field that is no longer drawn (its dialog closed, its page changed) leaves copies
// of the secret in ImGui's edit buffers: every item of ours checks and wipes them.
void sweep_secret_edit_state(WidgetContextState& w) {
  if (w.secret_id == 0) return;
  const int now = ImGui::GetFrameCount();
  // A note from the previous frame still counts, since the field may be drawn later in this one.
  // Noted in frame 10, it is kept through 11 and swept in 12.
  if (now - w.secret_frame <= 1) return;
  ImGuiContext* g = ImGui::GetCurrentContext();
  // Another field may have taken over ImGui's edit state since; its text is then left alone.
  if (g && g->InputTextState.ID == w.secret_id) clear_text_edit_state();
  w.secret_id = 0;
}

}  // namespace

void begin_rtl_row(ImVec2 top_left, ImVec2 bottom_right, float spacing_points) {
  RtlRow r;
  r.right = bottom_right.x;
  r.top = top_left.y;
  r.bottom = bottom_right.y;
  r.spacing = pt(spacing_points);
  widget_context().rows.push_back(r);
}

RtlRowResult end_rtl_row() {
  std::vector<RtlRow>& rows = widget_context().rows;
  if (rows.empty()) return {};
  RtlRow r = rows.back();
  rows.pop_back();
  return RtlRowResult{r.any, r.min, r.max};
}

bool in_rtl_row() {
  const std::vector<RtlRow>& rows = widget_context().rows;
  // Only the innermost row counts, so a left-to-right row nested in a right-to-left one answers
  // false.
  return !rows.empty() && !rows.back().ltr;
}

void begin_ltr_row(ImVec2 top_left, float spacing_points) {
  RtlRow r;
  // In this direction `right` holds the left edge of the next item.
  r.right = top_left.x;
  r.top = r.bottom = top_left.y;
  r.spacing = pt(spacing_points);
  r.ltr = true;
  widget_context().rows.push_back(r);
}
RtlRowResult end_ltr_row() { return end_rtl_row(); }

float region_width() {
  const std::vector<float>& widths = widget_context().region_widths;
  if (!widths.empty()) return widths.back();
  return ImGui::GetContentRegionAvail().x;
}
void push_region_width(float width) { widget_context().region_widths.push_back(width); }
void pop_region_width() {
  std::vector<float>& widths = widget_context().region_widths;
  if (!widths.empty()) widths.pop_back();
}

CursorKeeper::CursorKeeper() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  pos_ = w->DC.CursorPos;
  prev_line_pos_ = w->DC.CursorPosPrevLine;
  prev_line_size_ = w->DC.PrevLineSize;
  curr_line_size_ = w->DC.CurrLineSize;
  max_pos_ = w->DC.CursorMaxPos;
  prev_base_ = w->DC.PrevLineTextBaseOffset;
  curr_base_ = w->DC.CurrLineTextBaseOffset;

  ImGuiContext& g = *GImGui;
  // The last item's data is kept too, so that after restore() queries such as IsItemHovered refer
  // to the item before the detour.
  last_id_ = g.LastItemData.ID;
  last_min_ = g.LastItemData.Rect.Min;
  last_max_ = g.LastItemData.Rect.Max;
  last_flags_ = g.LastItemData.InFlags;
  last_status_ = g.LastItemData.StatusFlags;
}

void CursorKeeper::restore() {
  // The window is looked up again, so the one current at construction must be current here, or its
  // cursor lands in another window.
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DC.CursorPos = pos_;
  w->DC.CursorPosPrevLine = prev_line_pos_;
  w->DC.PrevLineSize = prev_line_size_;
  w->DC.CurrLineSize = curr_line_size_;
  // The furthest extent is merged, not put back, so items drawn out of the flow still count in the
  // window's content size.
  w->DC.CursorMaxPos = ImVec2(std::max(max_pos_.x, w->DC.CursorMaxPos.x), std::max(max_pos_.y, w->DC.CursorMaxPos.y));
  w->DC.PrevLineTextBaseOffset = prev_base_;
  w->DC.CurrLineTextBaseOffset = curr_base_;

  ImGuiContext& g = *GImGui;
  g.LastItemData.ID = last_id_;
  g.LastItemData.Rect = ImRect(last_min_, last_max_);
  g.LastItemData.InFlags = last_flags_;
  g.LastItemData.StatusFlags = last_status_;
}

void note_secret_field(ImGuiID id) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  // Records only a field that owns ImGui's edit state; calling this each frame it is drawn keeps
  // the sweep away.
  if (!g || g->InputTextState.ID != id) return;
  WidgetContextState& w = widget_context();
  w.secret_id = id;
  w.secret_frame = ImGui::GetFrameCount();
}

ImVec2 place_item(ImVec2 size) {
  WidgetContextState& w = widget_context();
  // Comes before the early return so that items outside a row trigger the sweep as well.
  sweep_secret_edit_state(w);
  if (w.rows.empty()) return ImGui::GetCursorScreenPos();
  RtlRow& r = w.rows.back();
  ImVec2 pos;
  if (r.ltr) {
    pos = ImVec2(r.right, r.top);
    r.right = pos.x + size.x + r.spacing;
  } else {
    // With the edge at 200, a 30 by 20 item in a row from y 0 to 40 lands at (170, 10); a spacing
    // of 4 moves the edge to 166.
    pos = ImVec2(std::floor(r.right - size.x), std::floor(r.top + (r.bottom - r.top - size.y) / 2));
    r.right = pos.x - r.spacing;
  }
  ImVec2 end(pos.x + size.x, pos.y + size.y);
  // The first item sets the bounds outright; merging with the initial zeros would stretch them to
  // the origin.
  if (!r.any) {
    r.min = pos;
    r.max = end;
    r.any = true;
  } else {
    r.min = ImVec2(std::min(r.min.x, pos.x), std::min(r.min.y, pos.y));
    r.max = ImVec2(std::max(r.max.x, end.x), std::max(r.max.y, end.y));
  }
  ImGui::SetCursorScreenPos(pos);
  return pos;
}

ItemState clickable_item(const char* id, ImVec2 size) {
  ItemState s;
  s.min = place_item(size);
  s.max = ImVec2(s.min.x + size.x, s.min.y + size.y);
  // ImGui asserts on a zero-sized invisible button, hence the minimum of 1; s.max keeps the size
  // asked for.
  s.toolkit_clicked = ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  s.hovered = ImGui::IsItemHovered();
  // An item can also be active through the keyboard, so the mouse button is checked as well.
  s.held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  s.clicked = ctx_clicked(s.toolkit_clicked);
  return s;
}

ItemState hover_item(const char* id, ImVec2 size) {
  ItemState s;
  s.min = place_item(size);
  s.max = ImVec2(s.min.x + size.x, s.min.y + size.y);
  ImGui::PushID(id);
  // A dummy takes no clicks or focus, so only the hover state is filled in and the click fields
  // stay false.
  ImGui::Dummy(size);
  ImGui::PopID();
  s.hovered = ImGui::IsItemHovered();
  return s;
}

Rect to_rect(ImVec2 min, ImVec2 max) { return Rect{min.x, min.y, max.x, max.y}; }

void request_ui_repaint() { request_frame_repaint(); }
bool take_ui_repaint_request() { return take_frame_repaint_request(); }

}  // namespace calv
