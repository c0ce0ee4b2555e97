// A test-only shell client that shows one VNC session filling the window (or a given
// rectangle): it polls the session like the frame does and draws it with vnc_view, uploading
// into a store that counts what it is sent.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>

#include "session/vnc_view/vnc_view.hpp"
#include "shell/shell_client.hpp"

namespace calv::testing {

// Forwards to the shell's store and counts the pixels each call sends.
struct CountingStore : TextureStore {
  TextureStore* inner = nullptr;
  int loads = 0;
  int updates = 0;
  std::size_t last_update_pixels = 0;
  std::uintptr_t load(std::string_view name, const RgbaImage& image) override {
    ++loads;
    return inner->load(name, image);
  }
  bool update(std::string_view name, int x, int y, const RgbaImage& image) override {
    ++updates;
    last_update_pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    return inner->update(name, x, y, image);
  }
  std::uintptr_t find(std::string_view name) const override { return inner->find(name); }
  void remove(std::string_view name) override { inner->remove(name); }
  const RgbaImage* pixels(std::string_view name) const override { return inner->pixels(name); }
};

class VncClient : public ShellClient {
 public:
  std::unique_ptr<VncSession> session;
  std::optional<Rect> rect;
  CountingStore store;
  std::function<void(ShellFrame&, VncClient&)> extra;
  bool persist_gui_memory() const override { return false; }

  void update(ShellFrame& f) override {
    store.inner = &f.textures();
    if (session) session->poll();
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("vnc", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar();
    // A field beside the view, to take the keyboard away from it.
    ImGui::SetCursorScreenPos(ImVec2(0, io.DisplaySize.y - 30));
    static char buf[32] = "";
    ImGui::SetNextItemWidth(200);
    ImGui::InputText("##autre", buf, sizeof buf);
    const Rect r = rect.value_or(Rect{0, 0, io.DisplaySize.x, io.DisplaySize.y - 40});
    if (session) vnc_view(*session, r, store);
    ImGui::End();
    if (extra) extra(f, *this);
  }
};

}  // namespace calv::testing
