// An ImGui context without window or renderer, for checking styles, fonts and painting.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include "theme/theme.hpp"

namespace calv::test {

class ImGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
  }
  void TearDown() override {
    ctx_set_zoom_factor(ctx_, 1.0f);
    apply_theme(ctx_, true);
    ImGui::DestroyContext(ctx_);
  }
  ImGuiContext* ctx_ = nullptr;
};

// Two ImGui contexts, as the main window and a detached session window have; none is current
// at the start of a test.
class TwoContexts : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ImGui::GetCurrentContext();
    main_ = ImGui::CreateContext();
    detached_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(nullptr);
  }
  void TearDown() override {
    ImGui::DestroyContext(detached_);
    ImGui::DestroyContext(main_);
    ImGui::SetCurrentContext(saved_);
  }
  ImGuiContext* saved_ = nullptr;
  ImGuiContext* main_ = nullptr;
  ImGuiContext* detached_ = nullptr;
};

}  // namespace calv::test
