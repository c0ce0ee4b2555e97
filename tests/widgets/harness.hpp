// A headless shell whose frame draws what the test gives it: the main window's content,
// then the dialogs, with the element list emptied and refilled as the program's frame does.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/headless_shell.hpp"
#include "ui/ui_driver.hpp"
#include "ui/ui_elements.hpp"

namespace calv::testing {

class DrawClient : public ShellClient {
 public:
  std::function<void()> main;     // inside a full-screen window
  std::function<void()> dialogs;  // after it, at top level
  std::vector<UiElement> elements;
  void update(ShellFrame&) override {
    ui_elements_frame_start(elements);
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("main", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    if (main) main();
    ImGui::End();
    if (dialogs) dialogs();
    ui_elements_frame_end(elements);
  }
  bool persist_gui_memory() const override { return false; }
};

struct Harness {
  explicit Harness(Vec2 size = {1440, 880}) {
    HeadlessOptions o;
    o.size = size;
    shell = std::make_unique<HeadlessShell>(o, [this](ShellCreateContext&) {
      auto c = std::make_unique<DrawClient>();
      client = c.get();
      return c;
    });
    driver = std::make_unique<UiDriver>(*shell, [this]() -> const std::vector<UiElement>& {
      return client->elements;
    });
  }
  int count(std::string_view label, std::string_view kind = {}) const {
    int n = 0;
    for (const auto& e : client->elements)
      if (e.label == label && (kind.empty() || e.kind == kind)) ++n;
    return n;
  }
  std::unique_ptr<HeadlessShell> shell;
  DrawClient* client = nullptr;
  std::unique_ptr<UiDriver> driver;
};

}  // namespace calv::testing
