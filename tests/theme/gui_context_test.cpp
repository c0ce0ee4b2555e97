// Two GUI contexts (the main window and a detached one) keep their own theme, zoom, look and
// display scale: applying to one never shows in the other, nor outside any context.
#include <gtest/gtest.h>
#include <imgui.h>

#include "imgui_fixture.hpp"
#include "theme/gui_context.hpp"
#include "theme/look.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"

namespace calv {
namespace {

struct TwoContexts : test::TwoContexts {
  ImGuiContext*& main = main_;
  ImGuiContext*& detached = detached_;
  // Reads with `ctx` current, as a frame in that window would.
  template <class F>
  auto in(ImGuiContext* ctx, F read) {
    ImGui::SetCurrentContext(ctx);
    auto value = read();
    ImGui::SetCurrentContext(nullptr);
    return value;
  }
};

TEST_F(TwoContexts, ThemeZoomAndScaleStayWithTheirContext) {
  apply_theme(main, false);
  ctx_set_zoom_factor(detached, 1.5f);
  ImGui::SetCurrentContext(detached);
  set_display_scale(2.0f);
  ImGui::SetCurrentContext(nullptr);

  EXPECT_FALSE(in(main, [] { return theme_is_dark(); }));
  EXPECT_EQ(in(main, [] { return palette().surface; }), light_palette().surface);
  EXPECT_FALSE(in(main, [] { return current_look().dark; }));
  EXPECT_FLOAT_EQ(in(main, [] { return zoom_factor(); }), 1.0f);
  EXPECT_FLOAT_EQ(in(main, [] { return pixels_per_point(); }), 1.0f);

  EXPECT_TRUE(in(detached, [] { return theme_is_dark(); }));
  EXPECT_EQ(in(detached, [] { return palette().surface; }), dark_palette().surface);
  EXPECT_FLOAT_EQ(in(detached, [] { return zoom_factor(); }), 1.5f);
  EXPECT_FLOAT_EQ(in(detached, [] { return pixels_per_point(); }), 3.0f);
  // The style was scaled in the detached window only.
  EXPECT_FLOAT_EQ(in(main, [] { return ImGui::GetStyle().WindowRounding; }), 10.0f);
  EXPECT_FLOAT_EQ(in(detached, [] { return ImGui::GetStyle().WindowRounding; }), 15.0f);

  // Outside any context: the thread's own record, untouched by both.
  EXPECT_TRUE(theme_is_dark());
  EXPECT_FLOAT_EQ(zoom_factor(), 1.0f);
  // The records are found from the context itself too.
  EXPECT_FALSE(gui_context_state(main).dark);
  EXPECT_FLOAT_EQ(gui_context_state(detached).zoom, 1.5f);
}

TEST_F(TwoContexts, ANewContextStartsDarkAtZoomOne) {
  apply_theme(main, false);
  ctx_set_zoom_factor(main, 2.0f);
  ImGui::DestroyContext(main);
  main = ImGui::CreateContext();  // may reuse the address of the one destroyed
  ImGui::SetCurrentContext(nullptr);
  EXPECT_TRUE(gui_context_state(main).dark);
  EXPECT_FLOAT_EQ(gui_context_state(main).zoom, 1.0f);
}

}  // namespace
}  // namespace calv
