// The widget kit keeps its state per GUI context: recorded controls, layout rows, the
// settings row and the frame's input of one window never show in another.
#include <gtest/gtest.h>
#include <imgui.h>

#include "shell/input_pipeline.hpp"
#include "theme/imgui_fixture.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {
namespace {

struct TwoContexts : test::TwoContexts {
  ImGuiContext*& main = main_;
  ImGuiContext*& detached = detached_;
};

TEST_F(TwoContexts, WidgetStateStaysWithItsContext) {
  FrameInput input;
  ImGui::SetCurrentContext(main);
  record_ui_element("Enregistrer", UiKind::Button, {});
  begin_rtl_row(ImVec2(0, 0), ImVec2(100, 20), 4);
  current_setting_row().label = "Thème sombre";
  set_current_frame_input(&input);

  ImGui::SetCurrentContext(detached);
  EXPECT_TRUE(take_frame_ui_elements().empty());
  EXPECT_FALSE(in_rtl_row());
  EXPECT_FALSE(current_setting_row().label.has_value());
  EXPECT_EQ(current_frame_input(), nullptr);
  record_ui_element("Fermer", UiKind::Button, {});

  ImGui::SetCurrentContext(main);
  EXPECT_TRUE(in_rtl_row());
  (void)end_rtl_row();
  EXPECT_EQ(current_frame_input(), &input);
  set_current_frame_input(nullptr);
  auto mine = take_frame_ui_elements();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].label, "Enregistrer");

  ImGui::SetCurrentContext(detached);
  auto theirs = take_frame_ui_elements();
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].label, "Fermer");
}

}  // namespace
}  // namespace calv
