// A tiny client for the shell tests: two buttons and a row, each recorded in the element
// list and counted with the click rule, plus counters for what the tests inject.
#pragma once

#include <imgui.h>

#include <chrono>
#include <functional>
#include <vector>

#include "shell/shell_client.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_elements.hpp"

namespace calv::testing {

// Each update() call draws one full-window frame and adds what it saw to the public counters,
// which nothing here resets. Tests steer it through the std::function members; an empty one is
// skipped.
class DemoClient : public ShellClient {
 public:
  std::vector<UiElement> ui_elements;
  int ok_clicks = 0;
  int cancel_clicks = 0;
  int toolkit_clicks = 0;  // what ImGui alone reported
  int escape_frames = 0;
  int enter_frames = 0;
  int double_clicks = 0;
  int exits = 0;
  int saves = 0;
  int frames = 0;
  // Stays true once a frame has seen the left button down.
  bool mouse_down_seen = false;
  std::vector<std::shared_ptr<const RgbaImage>> screenshots;
  // Runs after the demo window is closed but before the element list is, so it can open windows of
  // its own and record their elements.
  std::function<void(ShellFrame&)> extra;
  std::function<void(FrameInput&)> hook;
  // The real shell destroys its client when it ends: tests copy what they need here.
  std::function<void(const DemoClient&)> on_destroy;

  ~DemoClient() override {
    // The members are still alive in the destructor body, but the reference must not be kept after
    // the callback returns.
    if (on_destroy) on_destroy(*this);
  }

  void raw_input_hook(FrameInput& in) override {
    if (hook) hook(in);
  }
  void on_screenshot(const std::shared_ptr<const RgbaImage>& img) override {
    screenshots.push_back(img);
  }
  void update(ShellFrame& f) override {
    ++frames;
    // Recording has to happen between this call and ui_elements_frame_end.
    ui_elements_frame_start(ui_elements);
    if (ctx_escape_pressed()) ++escape_frames;
    if (ctx_enter_pressed()) ++enter_frames;
    if (ImGui::GetIO().MouseDown[0]) mouse_down_seen = true;
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("demo", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::TextUnformatted("Calvanesse : fenêtre de démonstration");
    button("Valider", ok_clicks);
    button("  Annuler ", cancel_clicks);
    ImGui::Selectable("Ligne double", false, 0, ImVec2(300, 30));
    // The item rectangle and hover queries refer to the last submitted item, so they must directly
    // follow the Selectable.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_ui_element("Ligne double", UiKind::Zone, Rect{a.x, a.y, b.x, b.y});
    // ctx_double_clicked takes no item, so the hover test is what ties the double click to this
    // row.
    if (ImGui::IsItemHovered() && ctx_double_clicked()) ++double_clicks;
    ImGui::End();
    if (extra) extra(f);
    ui_elements_frame_end(ui_elements);
  }
  std::chrono::milliseconds save_interval{30000};
  void save() override { ++saves; }
  std::chrono::milliseconds auto_save_interval() const override { return save_interval; }
  void on_exit() override { ++exits; }
  std::array<float, 4> clear_color() const override {
    return {9 / 255.f, 9 / 255.f, 9 / 255.f, 180 / 255.f};
  }

 private:
  void button(const char* label, int& counter) {
    bool pressed = ImGui::Button(label, ImVec2(200, 40));
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    record_ui_element(label, UiKind::Button, Rect{a.x, a.y, b.x, b.y});
    if (pressed) ++toolkit_clicks;
    // Asked even when ImGui reported no press, so counter and toolkit_clicks can differ; comparing
    // them shows what the click rule adds or drops.
    if (ctx_clicked(pressed)) ++counter;
  }
};

}  // namespace calv::testing
