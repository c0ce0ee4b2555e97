/*
 * Checks how a theme reaches ImGui and the separate Look, and how zoom scales the sizes. Applying
 * a theme fills the style's colours and sizes from a palette, and what ImGui has no slot for is
 * read back through current_look. The per-frame rule compares a wish with what was last applied
 * and acts only on a difference. Theme, zoom and display scale live outside the ImGui context, so
 * the tests put them back for the ones that follow.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imgui_fixture.hpp"
#include "theme/look.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"

namespace calv {
namespace {

using ThemeTest = test::ImGuiTest;

// The trace names the colour, since a failure is reported inside this helper and not at the call.
// One step of an 8-bit channel is about 0.004, so 1e-6 lets only float error through.
void expect_colour(const ImVec4& got, Rgba want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.x, want.r / 255.0f, 1e-6);
  EXPECT_NEAR(got.y, want.g / 255.0f, 1e-6);
  EXPECT_NEAR(got.z, want.b / 255.0f, 1e-6);
  EXPECT_NEAR(got.w, want.a / 255.0f, 1e-6);
}

TEST_F(ThemeTest, AppliesEachPaletteToTheStyle) {
  for (bool dark : {true, false, true}) {  // switching back and forth rebuilds each time
    SCOPED_TRACE(dark ? "dark" : "light");
    apply_theme(ctx_, dark);
    const Palette p = dark ? dark_palette() : light_palette();
    const ImVec4* c = ImGui::GetStyle().Colors;
    expect_colour(c[ImGuiCol_WindowBg], p.surface, "window fill");
    expect_colour(c[ImGuiCol_PopupBg], p.surface, "menu fill");
    expect_colour(c[ImGuiCol_Border], p.border, "window outline");
    expect_colour(c[ImGuiCol_Text], p.text, "text");
    expect_colour(c[ImGuiCol_TextDisabled], p.text_weak, "muted text");
    // The dark text field has a colour of its own that is in no palette entry, while the light one
    // is white like the surface.
    expect_colour(c[ImGuiCol_FrameBg], dark ? rgb_hex(0x14171c) : rgb_hex(0xffffff), "text field");
    expect_colour(c[ImGuiCol_Button], p.card, "button at rest");
    expect_colour(c[ImGuiCol_ButtonHovered], p.hover, "hovered button");
    expect_colour(c[ImGuiCol_ButtonActive], p.accent_soft, "pressed button");
    expect_colour(c[ImGuiCol_TextSelectedBg], p.accent, "selection");
    expect_colour(c[ImGuiCol_TableRowBgAlt], p.card, "faint background");
    expect_colour(c[ImGuiCol_SeparatorActive], p.accent, "pressed outline");
    // Hovered outline: accent at 60 % (premultiplied arithmetic), i.e. the accent at alpha 0.6.
    const ImVec4 hov = c[ImGuiCol_SeparatorHovered];
    EXPECT_NEAR(hov.w, 0.6f, 1e-6);
    // Premultiplied channels are cut to whole bytes, so dividing by alpha does not give back the
    // exact accent. For the dark red 47: 47 x 0.6 + 0.5 is cut to 28, and 28 / 153 x 255 is 46.7,
    // within 1 of it.
    EXPECT_NEAR(hov.x * 255, p.accent.r, 1.0);
    EXPECT_NEAR(hov.z * 255, p.accent.b, 1.0);

    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(s.WindowRounding, 10);
    EXPECT_EQ(s.PopupRounding, 8);
    EXPECT_EQ(s.FrameRounding, 6);
    EXPECT_EQ(s.WindowBorderSize, 1);
    EXPECT_EQ(s.FrameBorderSize, 1);
    EXPECT_EQ(s.ItemSpacing.x, 8);
    EXPECT_EQ(s.ItemSpacing.y, 6);
    EXPECT_EQ(s.FramePadding.x, 10);
    EXPECT_EQ(s.FramePadding.y, 5);
    EXPECT_EQ(s.WindowPadding.x, 16);
    EXPECT_EQ(s.WindowPadding.y, 16);
    // Untouched settings keep ImGui's own value for the base look.
    ImGuiStyle base;
    // StyleColorsDark and StyleColorsLight set only colours, so the sizes in base are ImGui's
    // defaults. They compare equal to the applied style because the zoom is 1 here.
    dark ? ImGui::StyleColorsDark(&base) : ImGui::StyleColorsLight(&base);
    EXPECT_EQ(s.ScrollbarSize, base.ScrollbarSize);
    EXPECT_EQ(c[ImGuiCol_PlotLines].x, base.Colors[ImGuiCol_PlotLines].x);
  }
}

TEST_F(ThemeTest, LookHoldsWhatImGuiHasNoSlotFor) {
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    apply_theme(ctx_, dark);
    const Look& l = current_look();
    const Palette p = palette();
    EXPECT_EQ(l.dark, dark);
    EXPECT_EQ(l.selection_fg, grey(255));  // white in both themes
    // The dark theme has a lighter blue for links, while the light theme reuses its accent.
    EXPECT_EQ(l.hyperlink, dark ? rgb_hex(0x6eaaf5) : p.accent);
    EXPECT_EQ(l.window_shadow.dy, 8);
    EXPECT_EQ(l.window_shadow.blur, 28);
    EXPECT_EQ(l.window_shadow.color.a, dark ? 140 : 50);
    EXPECT_EQ(l.popup_shadow.dy, 4);
    EXPECT_EQ(l.popup_shadow.blur, 14);
    EXPECT_EQ(l.popup_shadow.color.a, dark ? 110 : 40);
    EXPECT_EQ(l.noninteractive.bg_fill, dark ? grey(27) : grey(248));
    EXPECT_EQ(l.inactive.bg_fill, dark ? rgb_hex(0x373d49) : rgb_hex(0xdbe0e7));
    EXPECT_EQ(l.inactive.weak_bg_fill, p.card);
    EXPECT_EQ(l.hovered.fg_stroke_width, 1.5f);
    EXPECT_EQ(l.hovered.fg_stroke, dark ? grey(240) : grey(0));
    EXPECT_EQ(l.active.fg_stroke_width, 2.0f);
    EXPECT_EQ(l.active.bg_stroke, premultiply(p.accent));
    // Open is the active state in every attribute.
    EXPECT_EQ(l.open.bg_fill, l.active.bg_fill);
    EXPECT_EQ(l.open.bg_stroke, l.active.bg_stroke);
    EXPECT_EQ(l.open.fg_stroke, l.active.fg_stroke);
    // These attributes are the same in all five states, so a widget neither grows nor changes its
    // corners when hovered or pressed.
    for (const WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.hovered, &l.active, &l.open}) {
      EXPECT_EQ(w->rounding, 6);
      EXPECT_EQ(w->expansion, 0);
      EXPECT_EQ(w->bg_stroke_width, 1);
    }
    EXPECT_EQ(l.interact_min_height, 26);
    EXPECT_EQ(l.menu_margin, 6);
    EXPECT_EQ(l.slider_width, 170);
    EXPECT_EQ(l.combo_width, 160);
    EXPECT_TRUE(l.slider_trailing_fill);
    EXPECT_EQ(l.text.monospace, 13.5f);
    EXPECT_EQ(l.text.heading, 20);
  }
}

TEST(UiScale, ClampedToRange) {
  // Infinities go to the nearer bound like other values out of range. NAN compares false with both
  // bounds, so it needs a result of its own, which is 1.
  struct Case {
    float in, out;
  } cases[] = {{0.5f, 0.7f}, {0.7f, 0.7f}, {1.0f, 1.0f}, {1.25f, 1.25f}, {2.0f, 2.0f},
               {3.0f, 2.0f}, {-1.0f, 0.7f}, {INFINITY, 2.0f}, {-INFINITY, 0.7f}, {NAN, 1.0f}};
  for (const Case& c : cases) EXPECT_EQ(clamp_ui_scale(c.in), c.out) << c.in;
}

TEST_F(ThemeTest, FrameRuleAppliesThemeAndZoomOnlyOnChange) {
  // The caller keeps what was last applied and passes it in by reference, and the rule updates it.
  // The empty optional means that no theme has been applied yet, so the first call has to act
  // whatever the wish.
  std::optional<bool> applied_dark;
  float applied_zoom = 1.0f;

  // First frame, data loaded in light at scale 1.0: the theme is applied, the zoom is not.
  EXPECT_TRUE(refresh_theme_and_zoom(ctx_, ThemeWish{false, 1.0f}, applied_dark, applied_zoom));
  EXPECT_EQ(applied_dark, false);
  EXPECT_FALSE(theme_is_dark());
  EXPECT_EQ(zoom_factor(), 1.0f);
  // A scale only 0.0004 away counts as unchanged. The stored zoom stays at 1.0 and does not take
  // over the new value, so small steps are still measured from what was really applied.
  EXPECT_FALSE(refresh_theme_and_zoom(ctx_, ThemeWish{false, 1.0004f}, applied_dark, applied_zoom));
  EXPECT_EQ(applied_zoom, 1.0f);

  // Locked: dark at 1.0 whatever the settings say.
  EXPECT_TRUE(refresh_theme_and_zoom(ctx_, std::nullopt, applied_dark, applied_zoom));
  EXPECT_TRUE(theme_is_dark());

  // Unlocked with a scale of 0.5: light again, zoom 0.7; sizes follow the zoom.
  EXPECT_TRUE(refresh_theme_and_zoom(ctx_, ThemeWish{false, 0.5f}, applied_dark, applied_zoom));
  EXPECT_FALSE(theme_is_dark());
  EXPECT_EQ(applied_zoom, 0.7f);
  EXPECT_EQ(zoom_factor(), 0.7f);
  // 16 x 0.7 = 11.2, cut to 11.
  EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 11.0f);  // ImGui floors scaled sizes
  EXPECT_NEAR(ImGui::GetIO().FontGlobalScale, 0.7f, 1e-6);

  EXPECT_TRUE(refresh_theme_and_zoom(ctx_, ThemeWish{false, 3.0f}, applied_dark, applied_zoom));
  // The wish of 3.0 is clamped before it is stored. Going on from the padding of 11 would give 11
  // x 2.0 / 0.7 = 31.4, where 16 x 2 gives the 32 expected below.
  EXPECT_EQ(applied_zoom, 2.0f);
  // Repeated zoom changes scale from the theme's own sizes, never from the last zoomed ones.
  EXPECT_NEAR(ImGui::GetStyle().WindowPadding.x, 32.0f, 1e-4);
  // A theme switch keeps the zoom.
  apply_theme(ctx_, true);
  EXPECT_NEAR(ImGui::GetStyle().WindowPadding.x, 32.0f, 1e-4);
}

TEST(UiScale, PixelsPerPointIsDisplayScaleTimesZoom) {
  set_display_scale(2.0f);
  // With a null context only the stored factor changes, which is all that pixels_per_point needs.
  ctx_set_zoom_factor(nullptr, 1.5f);
  EXPECT_FLOAT_EQ(pixels_per_point(), 3.0f);
  set_display_scale(0.0f);  // nonsense from a shell counts as 1
  EXPECT_FLOAT_EQ(pixels_per_point(), 1.5f);
  // Both values outlive the test, so they are set back to 1 to keep later tests from starting at
  // another scale.
  ctx_set_zoom_factor(nullptr, 1.0f);
  set_display_scale(1.0f);
}

}  // namespace
}  // namespace calv
