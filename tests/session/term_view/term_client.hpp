// A test-only shell client that shows one terminal session filling the window: it polls the
// session like the frame does and draws it with term_view in a borderless window.
// The same client runs in the headless twin and in the real window.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "session/term/term_session.hpp"
#include "session/term_view/term_view.hpp"
#include "shell/shell_client.hpp"
#include "ui/ui_elements.hpp"

namespace calv::testing {

class TermClient : public ShellClient {
 public:
  std::unique_ptr<TermSession> session;
  std::vector<UiElement> ui_elements;
  // The view's rectangle; the whole window when not set.
  std::optional<Rect> rect;
  TermViewResponse last;
  int frames = 0;
  std::vector<std::shared_ptr<const RgbaImage>> screenshots;
  // Runs after the view each frame (tests drive and observe from here).
  std::function<void(ShellFrame&, TermClient&)> extra;
  std::function<void(TermClient&)> on_destroy;

  ~TermClient() override {
    if (on_destroy) on_destroy(*this);
  }
  void on_screenshot(const std::shared_ptr<const RgbaImage>& img) override { screenshots.push_back(img); }
  bool persist_gui_memory() const override { return false; }

  void update(ShellFrame& f) override {
    ++frames;
    ui_elements_frame_start(ui_elements);
    if (session) session->poll();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("terminal", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    Rect r = rect.value_or(Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y});
    if (session) last = term_view(*session, r);
    ImGui::End();
    if (extra) extra(f, *this);
    ui_elements_frame_end(ui_elements);
  }
};

}  // namespace calv::testing
