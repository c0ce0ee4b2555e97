/*
 * Turns a frame's list of events into the state that ImGui 1.86 reads when a frame starts.
 * init_imgui_io runs once per context and makes our Key values the indexes of KeysDown, which is
 * what lets apply() write that array directly. apply() then runs before each ImGui frame,
 * replaying the events in order and carrying over to the next call only the key releases it had to
 * delay.
 */
#include "shell/imgui_input.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <type_traits>

namespace calv {

void init_imgui_io(ImGuiIO& io) {
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Each value must fit KeysDown, which has 512 entries. Keyboard navigation also requires Space
  // to be mapped.
  auto map = [&](ImGuiKey k, Key ours) { io.KeyMap[k] = static_cast<int>(ours); };
  map(ImGuiKey_Tab, Key::Tab);
  map(ImGuiKey_LeftArrow, Key::Left);
  map(ImGuiKey_RightArrow, Key::Right);
  map(ImGuiKey_UpArrow, Key::Up);
  map(ImGuiKey_DownArrow, Key::Down);
  map(ImGuiKey_PageUp, Key::PageUp);
  map(ImGuiKey_PageDown, Key::PageDown);
  map(ImGuiKey_Home, Key::Home);
  map(ImGuiKey_End, Key::End);
  map(ImGuiKey_Insert, Key::Insert);
  map(ImGuiKey_Delete, Key::Delete);
  map(ImGuiKey_Backspace, Key::Backspace);
  map(ImGuiKey_Space, Key::Space);
  map(ImGuiKey_Enter, Key::Enter);
  map(ImGuiKey_Escape, Key::Escape);
  map(ImGuiKey_KeyPadEnter, Key::KeypadEnter);
  map(ImGuiKey_A, Key::A);
  map(ImGuiKey_C, Key::C);
  map(ImGuiKey_V, Key::V);
  map(ImGuiKey_X, Key::X);
  map(ImGuiKey_Y, Key::Y);
  map(ImGuiKey_Z, Key::Z);
}

void ImGuiInputApplier::apply(const FrameInput& input, ImGuiIO& io) {
  // Delayed releases go first, so a new press of the same key in this frame still wins.
  for (int k : held_releases_) io.KeysDown[k] = false;
  held_releases_.clear();

  // ImGui asserts that time moves forward, so a zero step becomes 0.1 ms.
  io.DeltaTime = std::max(input.delta_time, 1e-4f);
  io.DisplaySize = ImVec2(input.screen_size.x, input.screen_size.y);
  io.DisplayFramebufferScale = ImVec2(input.pixels_per_point, input.pixels_per_point);

  std::vector<int> pressed_now;
  for (const InputEvent& e : input.events) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ev::PointerMoved>) {
            io.MousePos = ImVec2(v.pos.x, v.pos.y);
          } else if constexpr (std::is_same_v<T, ev::PointerGone>) {
            // ImGui's own value for no mouse position, so nothing stays hovered.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
          } else if constexpr (std::is_same_v<T, ev::PointerButtonEvent>) {
            io.MousePos = ImVec2(v.pos.x, v.pos.y);
            const int b = static_cast<int>(v.button);
            // For a second click, the time set below equals the time of the coming frame, so the
            // gap ImGui measures is zero. Any other positive count puts the last click far in the
            // past, so a third click starts again as a single one. A count of 0 leaves ImGui's own
            // timing in charge.
            io.MouseDown[b] = v.pressed;
            // ImGui times double clicks by its frames, which a loaded machine spreads apart:
            // the press's own count, from the event times, decides instead. ImGui sees a
            // double click when this frame's time is within its delay of the last click.
            if (v.pressed && v.click_count > 0)
              io.MouseClickedTime[b] = v.click_count == 2 ? ImGui::GetTime() + io.DeltaTime : -1e9;
          } else if constexpr (std::is_same_v<T, ev::Wheel>) {
            // Added up, since one frame may carry several wheel events.
            io.MouseWheel += v.delta.y;
            io.MouseWheelH += v.delta.x;
          } else if constexpr (std::is_same_v<T, ev::KeyEvent>) {
            // Leaves only the visitor; the remaining events are still handled.
            if (v.key == Key::Unknown) return;
            int k = static_cast<int>(v.key);
            if (v.pressed) {
              io.KeysDown[k] = true;
              pressed_now.push_back(k);
            } else if (std::find(pressed_now.begin(), pressed_now.end(), k) != pressed_now.end()) {
              // ImGui compares key state between frames, so a tap whose press and release arrive
              // together would go unseen. The key stays down for this frame and goes up at the
              // next apply().
              held_releases_.push_back(k);
            } else {
              io.KeysDown[k] = false;
            }
          } else if constexpr (std::is_same_v<T, ev::Text>) {
            io.AddInputCharactersUTF8(v.text.c_str());
          } else if constexpr (std::is_same_v<T, ev::Focus>) {
            io.AddFocusEvent(v.focused);
          }
        },
        e);
  }
  // Modifiers come from the frame's own record, not from the key events, so one state holds for
  // the whole frame.
  io.KeyCtrl = input.modifiers.ctrl;
  io.KeyShift = input.modifiers.shift;
  io.KeyAlt = input.modifiers.alt;
  io.KeySuper = input.modifiers.super;
}

}  // namespace calv
