/*
 * Translates a Look into an ImGuiStyle and keeps theme, zoom and display scale in the state of the
 * GUI context. refresh_theme_and_zoom compares the wished values with those applied last and calls
 * apply_theme or ctx_set_zoom_factor only on a difference. Both store their value first and then
 * rebuild the whole style from the stored look, so either may run without the other. The functions
 * that take a context make it current for the length of the call.
 */
#include "theme/theme.hpp"

#include <cmath>

#include "theme/fonts.hpp"
#include "theme/gui_context.hpp"
#include "theme/palette.hpp"

namespace calv {

namespace {

// Makes ctx current until the end of the scope and then restores the context that was current
// before, on every way out. It has to be built before gui_context_state() is called, which works
// on the current context. A null ctx leaves the current one in place.
struct ContextScope {
  ImGuiContext* saved;
  explicit ContextScope(ImGuiContext* ctx) : saved(ImGui::GetCurrentContext()) {
    if (ctx) ImGui::SetCurrentContext(ctx);
  }
  ~ContextScope() { ImGui::SetCurrentContext(saved); }
};

ImVec4 clear() { return ImVec4(0, 0, 0, 0); }

// Style of the current theme at the current zoom, fonts scaled to match.
void install_style(const GuiContextState& gui) {
  // Built from scratch at zoom 1 and scaled once, because ScaleAllSizes drops fractions: at zoom
  // 1.25 a padding of 10 becomes 12, and scaling that again would start from the rounded value.
  ImGuiStyle style;
  style_from_look(gui.look, style);
  if (gui.zoom != 1.0f) style.ScaleAllSizes(gui.zoom);
  ImGui::GetStyle() = style;
  // Equal zoom and font_raster give a scale of 1; zoom 1.5 with font_raster 1 draws the glyphs one
  // and a half times as large.
  ImGui::GetIO().FontGlobalScale = gui.zoom / gui.font_raster;
}

}  // namespace

void style_from_look(const Look& l, ImGuiStyle& s) {
  // Resets whatever the caller's style held, so colours and sizes not set below have ImGui's own
  // values for the theme.
  s = ImGuiStyle();
  if (l.dark) {
    ImGui::StyleColorsDark(&s);
  } else {
    ImGui::StyleColorsLight(&s);
  }
  ImVec4* c = s.Colors;
  c[ImGuiCol_Text] = to_imvec4(l.inactive.fg_stroke);
  // Look has no field for weak text, so this one colour comes straight from the palette that
  // matches l.dark.
  c[ImGuiCol_TextDisabled] = to_imvec4(l.dark ? dark_palette().text_weak : light_palette().text_weak);
  c[ImGuiCol_WindowBg] = to_imvec4(l.window_fill);
  c[ImGuiCol_PopupBg] = to_imvec4(l.window_fill);
  // ImGui has no panels: the App's panels paint their own palette fill (Look::panel_fill), and
  // child regions stay transparent as ImGui has them, like scroll areas inside a dialog.
  c[ImGuiCol_MenuBarBg] = to_imvec4(l.panel_fill);
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] =
      to_imvec4(l.window_fill);
  c[ImGuiCol_Border] = to_imvec4(l.window_stroke);
  c[ImGuiCol_BorderShadow] = clear();
  // Text fields are ImGui's frames; their inside is the extreme background.
  c[ImGuiCol_FrameBg] = to_imvec4(l.extreme_bg);
  c[ImGuiCol_FrameBgHovered] = to_imvec4(l.hovered.bg_fill);
  c[ImGuiCol_FrameBgActive] = to_imvec4(l.active.bg_fill);
  c[ImGuiCol_Button] = to_imvec4(l.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = to_imvec4(l.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = to_imvec4(l.active.weak_bg_fill);
  // Selected rows (Selectable, tree nodes) take the selection background.
  c[ImGuiCol_Header] = to_imvec4(l.selection_bg);
  c[ImGuiCol_HeaderHovered] = to_imvec4(l.hovered.bg_fill);
  c[ImGuiCol_HeaderActive] = to_imvec4(l.active.bg_fill);
  c[ImGuiCol_CheckMark] = to_imvec4(l.inactive.fg_stroke);
  c[ImGuiCol_SliderGrab] = to_imvec4(l.inactive.bg_fill);
  c[ImGuiCol_SliderGrabActive] = to_imvec4(l.active.bg_stroke);
  c[ImGuiCol_ScrollbarGrab] = to_imvec4(l.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = to_imvec4(l.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = to_imvec4(l.active.bg_fill);
  c[ImGuiCol_Separator] = to_imvec4(l.noninteractive.bg_stroke);
  c[ImGuiCol_SeparatorHovered] = to_imvec4(l.hovered.bg_stroke);
  c[ImGuiCol_SeparatorActive] = to_imvec4(l.active.bg_stroke);
  c[ImGuiCol_ResizeGrip] = to_imvec4(l.noninteractive.bg_stroke);
  c[ImGuiCol_ResizeGripHovered] = to_imvec4(l.hovered.bg_stroke);
  c[ImGuiCol_ResizeGripActive] = to_imvec4(l.active.bg_stroke);
  c[ImGuiCol_Tab] = to_imvec4(l.inactive.weak_bg_fill);
  c[ImGuiCol_TabHovered] = to_imvec4(l.hovered.weak_bg_fill);
  c[ImGuiCol_TabActive] = to_imvec4(l.active.weak_bg_fill);
  c[ImGuiCol_TabUnfocused] = to_imvec4(l.inactive.weak_bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = to_imvec4(l.active.weak_bg_fill);
  c[ImGuiCol_TableHeaderBg] = to_imvec4(l.faint_bg);
  c[ImGuiCol_TableBorderStrong] = to_imvec4(l.window_stroke);
  c[ImGuiCol_TableBorderLight] = to_imvec4(l.window_stroke);
  c[ImGuiCol_TableRowBgAlt] = to_imvec4(l.faint_bg);
  c[ImGuiCol_TextSelectedBg] = to_imvec4(l.selection_bg);
  c[ImGuiCol_DragDropTarget] = to_imvec4(l.active.bg_stroke);
  c[ImGuiCol_NavHighlight] = to_imvec4(l.active.bg_stroke);

  // From here on sizes are unscaled points; install_style applies the zoom afterwards.
  s.WindowPadding = ImVec2(l.window_margin, l.window_margin);
  s.WindowRounding = l.window_rounding;
  s.WindowBorderSize = l.window_stroke_width;
  s.PopupRounding = l.menu_rounding;
  s.PopupBorderSize = l.window_stroke_width;
  s.FramePadding = ImVec2(l.button_padding_x, l.button_padding_y);
  s.FrameRounding = l.inactive.rounding;
  s.FrameBorderSize = l.inactive.bg_stroke_width;
  s.GrabRounding = l.inactive.rounding;
  s.TabRounding = l.inactive.rounding;
  s.ItemSpacing = ImVec2(l.item_spacing_x, l.item_spacing_y);
}

void apply_theme(ImGuiContext* ctx, bool dark) {
  ContextScope scope(ctx);
  GuiContextState& gui = gui_context_state();
  gui.dark = dark;
  gui.look = make_look(dark);
  // Without a current ImGui context there is no style to write, so only the flag and the look are
  // stored.
  if (ImGui::GetCurrentContext()) install_style(gui);
}

void ctx_set_zoom_factor(ImGuiContext* ctx, float factor) {
  ContextScope scope(ctx);
  GuiContextState& gui = gui_context_state();
  // Stored as given: the limits of 0.7 and 2.0 are applied by refresh_theme_and_zoom, not here.
  gui.zoom = factor;
  if (ImGui::GetCurrentContext()) install_style(gui);
}

float zoom_factor() { return gui_context_state().zoom; }

void set_display_scale(float scale) {
  // Zero, negative, infinite and NaN scales count as 1, which keeps pixels_per_point from becoming
  // zero or NaN through this factor.
  gui_context_state().display_scale = (std::isfinite(scale) && scale > 0.0f) ? scale : 1.0f;
}

float pixels_per_point() {
  const GuiContextState& gui = gui_context_state();
  return gui.display_scale * gui.zoom;
}

float clamp_ui_scale(float scale) {
  // NaN needs its own test because both comparisons below are false for it and it would be
  // returned unchanged. Infinities need none: they end at 0.7 or 2.0.
  if (std::isnan(scale)) return 1.0f;
  if (scale < 0.7f) return 0.7f;
  if (scale > 2.0f) return 2.0f;
  return scale;
}

bool refresh_theme_and_zoom(ImGuiContext* ctx, std::optional<ThemeWish> wish,
                            std::optional<bool>& applied_dark, float& applied_zoom) {
  bool changed = false;
  const bool dark = wish ? wish->dark : true;
  // An empty optional differs from both true and false, so the first call applies the theme even
  // when it is the dark default.
  if (applied_dark != dark) {
    apply_theme(ctx, dark);
    applied_dark = dark;
    changed = true;
  }
  const float zoom = clamp_ui_scale(wish ? wish->ui_scale : 1.0f);
  // The tolerance ignores differences up to 0.001, so rounding noise in the setting does not
  // rebuild the style on every frame.
  if (std::fabs(zoom - applied_zoom) > 0.001f) {
    ctx_set_zoom_factor(ctx, zoom);
    applied_zoom = zoom;
    changed = true;
  }
  return changed;
}

}  // namespace calv
