#include "app/document/lock_screen.hpp"

#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>

#include "app/frame/panel_frame.hpp"
#include "theme/fonts.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {
constexpr char32_t kLock = 0xE2FA, kUnlock = 0xE306, kInfo = 0xE2CE;
}

std::string hidden_sessions_note(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    if (i) list += ", ";
    list += names[i];
  }
  if (names.size() > 4) list += "…";
  return fmt::format("{} session(s) toujours ouverte(s), masquée(s) jusqu'au déverrouillage : {}", names.size(), list);
}

std::optional<Data> try_unlock(DocumentState& doc) {
  auto opened = doc.store.unlock(doc.lock_password.view());
  doc.lock_password.wipe();
  if (!opened) {
    ++doc.unlock_attempts;
    doc.lock_focus = true;
    doc.unlock_error = fmt::format("{} (tentative {})", opened.error(), doc.unlock_attempts);
    return std::nullopt;
  }
  doc.unlock_error.reset();
  doc.unlock_attempts = 0;
  return std::move(*opened);
}

bool show_lock_screen_panel(DocumentState& doc, const std::vector<std::string>& hidden_sessions,
                            std::vector<UiElement>& elements) {
  const Palette p = palette();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float margin = std::max(pt(20), std::floor((avail / 2 - pt(170)) * 32) / 32);
  const float pad = pt(32), column = pt(360);
  bool attempt = false;

  ImGui::Dummy(pt(1, 40));
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + margin);
  const ImVec2 card_min = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(card_min.x + pad, card_min.y + pad));
  ImGui::BeginGroup();
  push_region_width(column);
  ImGui::Dummy(ImVec2(column, 0));
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(pt(64, 64));
    const ImVec2 c(at.x + pt(32), at.y + pt(32));
    dl->AddCircleFilled(c, pt(32), col(p.accent_soft));
    paint_text_centred(dl, c, glyph_text(kLock), sized_font(FontFamily::Icons, 26), col(p.accent));
  }
  ImGui::Dummy(pt(1, 10));
  label("Coffre verrouillé", FontFamily::Semibold, 22, p.text);
  label("Saisissez le mot de passe maître pour accéder à vos connexions.", FontFamily::Proportional, 14, p.text_weak,
        true);
  ImGui::Dummy(pt(1, 16));
  if (doc.load_error) {
    label(*doc.load_error, FontFamily::Proportional, 14, p.danger, true);
  } else {
    if (doc.lock_focus) {
      ImGui::SetKeyboardFocusHere();
      doc.lock_focus = false;
    }
    Response f = secret_field(doc.lock_password, "Mot de passe maître", "verrou", 300);
    register_ui_element(elements, "Mot de passe maître", f.rect());
    ImGui::Dummy(pt(1, 10));
    Response b = filled_action_button(glyph_text(kUnlock), "Déverrouiller", p.accent);
    register_ui_element(elements, "Déverrouiller", b.rect());
    attempt = b.clicked || ctx_enter_pressed();
    if (doc.unlock_error) {
      ImGui::Dummy(pt(1, 6));
      label(*doc.unlock_error, FontFamily::Proportional, 14, p.danger, true);
    }
    const std::string note = hidden_sessions_note(hidden_sessions);
    if (!note.empty()) {
      ImGui::Dummy(pt(1, 14));
      icon_note(glyph_text(kInfo), p.warn, note);
    }
  }
  pop_region_width();
  ImGui::EndGroup();
  const ImVec2 inner_max = ImGui::GetItemRectMax();
  const ImVec2 card_max(card_min.x + pad + column + pad, inner_max.y + pad);
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(card_min, card_max, col(p.card), pt(12));
  dl->AddRect(card_min, card_max, col(p.border), pt(12), 0, pt(1));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(card_min.x, card_max.y));
  ImGui::Dummy(pt(1, 1));
  return attempt;
}

}  // namespace calv
