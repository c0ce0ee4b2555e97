#include "app/document/lock_screen.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/frame/panel_frame.hpp"
#include "theme/fonts.hpp"
#include "theme/palette.hpp"

namespace calv {

void show_lock_screen_panel(const DocumentState& doc) {
  const Palette p = palette();
  ImVec2 size = ImGui::GetWindowSize();
  const char* title = doc.load_error ? "Données illisibles" : "Coffre verrouillé";
  std::string line = doc.load_error ? *doc.load_error
                                     : std::string("Saisissez le mot de passe maître pour ouvrir les données.");
  ImGui::PushFont(semibold_font(22).font);
  ImVec2 ts = ImGui::CalcTextSize(title);
  ImGui::SetCursorPos(ImVec2(std::max(0.0f, (size.x - ts.x) / 2), size.y * 0.38f));
  text_colored(p.text, title);
  ImGui::PopFont();
  ImVec2 ls = ImGui::CalcTextSize(line.c_str());
  ImGui::SetCursorPosX(std::max(0.0f, (size.x - ls.x) / 2));
  text_colored(doc.load_error ? p.danger : p.text_weak, line);
}

}  // namespace calv
