#include "app/window/status_bar.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/frame/panel_frame.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"

namespace calv {

void show_status_bar(const StatusBarView& view) {
  const Palette p = palette();
  ImGui::SetCursorPosY(std::max(0.0f, (ImGui::GetWindowHeight() - ImGui::GetTextLineHeight()) / 2));
  bool shown = false;
  if (view.status) {
    auto age = std::chrono::duration_cast<std::chrono::seconds>(view.now - view.status->set_at);
    std::size_t chars = 0;
    for (unsigned char c : view.status->text) chars += (c & 0xC0) != 0x80;
    if (chars <= 90 && age < kStatusShownFor) {
      text_colored(view.status->kind == StatusKind::Error     ? p.danger
                 : view.status->kind == StatusKind::Warning ? p.warn
                                                            : p.ok, view.status->text);
      shown = true;
    }
  }
  const char* mode = nullptr;
  if (view.demo) mode = kDemoModeText;
  if (view.read_only) mode = view.other_instance ? kReadOnlyText : kNoLockText;
  if (mode) {
    if (shown) ImGui::SameLine(0, 24 * zoom_factor());
    text_colored(p.warn, mode);
  }
}

}  // namespace calv
