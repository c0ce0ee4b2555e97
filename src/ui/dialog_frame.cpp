/*
 * Draws modal dialogs as a window covering the screen, with a dimmed backdrop and a centred card
 * that holds a header and the caller's body, and reports when the person asks to close them. The
 * owner calls dialog_frame in each frame the dialog is open and acts on the result; nothing here
 * closes a dialog by itself. Two things carry over from one frame to the next: the registered
 * modal layers, kept in the widget context, which decide who gets Escape, and the content height,
 * kept in the window's storage, which sizes the card. The end of the code holds the width rules of
 * two dialogs and a table describing the dialogs.
 */
#include "ui/dialog_frame.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widget_context.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr float kFadeSeconds = 0.12f;

// The modal layers of the current context, moved on to this frame.
WidgetContextState& stack_for_frame() {
  WidgetContextState& s = widget_context();
  const int now = ImGui::GetFrameCount();
  // The first caller in a frame does the roll-over; later callers share its result and add to the
  // same list.
  if (s.modal_frame == now) return s;
  s.modal_topmost = 0;
  // Layers count only if they were registered in the frame just before. After a gap the list is
  // stale, so no layer is topmost.
  if (s.modal_frame == now - 1 && !s.modal_layers.empty()) {
    // ImGui keeps its windows in paint order, back to front: the last registered layer
    // met there was painted above every other.
    for (ImGuiWindow* w : GImGui->Windows) {
      if (std::find(s.modal_layers.begin(), s.modal_layers.end(), w->ID) != s.modal_layers.end()) {
        s.modal_topmost = w->ID;
      }
    }
  }
  // Cleared only after the search above, which still needs last frame's layers.
  s.modal_layers.clear();
  s.modal_frame = now;
  return s;
}

// Our widgets paint with palette colours directly, so the fade-in scales the alpha of every
// vertex the dialog added instead of going through ImGui's style alpha.
void fade_draw_list(ImDrawList* dl, float alpha) {
  // Scales whatever the list holds, so it must run once per frame, after all painting. Half a step
  // is added to round: alpha 255 at 0.25 gives 63.75 and becomes 64. The colour channels stay as
  // they are.
  for (ImDrawVert& v : dl->VtxBuffer) {
    ImU32 a = (v.col >> IM_COL32_A_SHIFT) & 0xFF;
    a = static_cast<ImU32>(static_cast<float>(a) * alpha + 0.5f);
    v.col = (v.col & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
  }
}

}  // namespace

float dialog_content_width(float wanted, float screen_width) {
  // Can fall to zero or below on a screen narrower than the margin; dialog_frame raises it to 1.
  return std::min(wanted, screen_width - kDialogScreenMargin);
}

ModalState ctx_modal_state(ImGuiID layer) {
  WidgetContextState& s = stack_for_frame();
  s.modal_layers.push_back(layer);
  ModalState st;
  // The answer comes from last frame's paint order, so a dialog is not topmost in its first frame.
  // 0 stands for no topmost layer, hence the test on layer.
  st.topmost = s.modal_topmost == layer && layer != 0;
  st.popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
                  own_popup_open();
  return st;
}

bool ctx_modal_open() {
  WidgetContextState& s = stack_for_frame();
  // True if a dialog was painted last frame or has registered in this one. It therefore stays true
  // for one frame after the last dialog is gone, and turns true in a dialog's first frame only
  // once that dialog has been reached.
  return s.modal_topmost != 0 || !s.modal_layers.empty();
}

namespace {

// The header row: icon tile, title block, close button at the right end; all centred
// vertically. Returns whether the close button was clicked.
bool dialog_header(const DialogRequest& rq, ImVec2 top_left, float inner_width) {
  Palette p = palette();
  SizedFont tf = sized_font(FontFamily::Semibold, 17);
  SizedFont sf = sized_font(FontFamily::Proportional, 12.5f);
  const float spacing_x = ImGui::GetStyle().ItemSpacing.x;
  const float title_x = top_left.x + pt(40) + spacing_x + pt(4) + spacing_x;
  const float close_x = top_left.x + inner_width - pt(30);
  // The title block gets what lies between the icon tile and the close button; longer text wraps
  // there and makes the row taller instead of running under the button.
  const float title_w = std::max(1.0f, close_x - spacing_x - title_x);
  ImVec2 ts = measure_text(rq.title, tf, title_w);
  ImVec2 ss = rq.subtitle.empty() ? ImVec2(0, 0) : measure_text(rq.subtitle, sf, title_w);
  // At one unit per point, a title 20 high with a subtitle 15 high makes 1 + 1 + 20 + 1 + 15 = 38.
  // The 40-point tile then sets the row's height and the title starts 3 below its top.
  const float block_h = pt(rq.subtitle.empty() ? 9 : 1) + pt(1) + ts.y + (rq.subtitle.empty() ? 0 : pt(1) + ss.y);
  const float row_h = std::max({pt(40), block_h, pt(30)});
  ImDrawList* dl = ImGui::GetWindowDrawList();

  ImGui::SetCursorScreenPos(ImVec2(top_left.x, top_left.y + (row_h - pt(40)) / 2));
  icon_tile(rq.glyph, rq.icon_colour);

  // dialog_title_block
  float y = top_left.y + (row_h - block_h) / 2 + pt(rq.subtitle.empty() ? 9 : 1) + pt(1);
  paint_text(dl, ImVec2(title_x, y), rq.title, tf, col(p.text), title_w);
  if (!rq.subtitle.empty()) {
    y += ts.y + pt(1);
    paint_text(dl, ImVec2(title_x, y), rq.subtitle, sf, col(p.text_weak), title_w);
  }

  // dialog_close_button
  ImGui::SetCursorScreenPos(ImVec2(close_x, top_left.y + (row_h - pt(30)) / 2));
  Response close = icon_button(glyph_text(glyph::x), p.text_weak, 30);
  record_ui_element(fmt::format("Fermer {}", rq.title), UiKind::Button, close.rect());
  if (close.hovered) ImGui::SetTooltip("Fermer (Échap)");
  // One item over the whole row, submitted last: dialog_frame reads its rectangle to find where
  // the header ends.
  ImGui::SetCursorScreenPos(top_left);
  ImGui::Dummy(ImVec2(inner_width, row_h));
  return close.clicked;
}

}  // namespace

bool dialog_frame(const DialogRequest& rq, const std::function<void()>& body) {
  const Palette p = palette();
  const bool dark = theme_is_dark();
  const std::string name = fmt::format("##dlg_{}", rq.id);
  // Must equal the id ImGui gives the window opened below, because stack_for_frame looks for it
  // among the window ids. ImGui hashes the window name in the same way.
  const ImGuiID layer = ImHashStr(name.c_str());
  const ImVec2 screen = ImGui::GetIO().DisplaySize;

  // Taken before the body runs, so a popup that the body closes in this frame still counts as open
  // and the same Escape does not close the dialog too.
  const ModalState modal = ctx_modal_state(layer);

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoScrollWithMouse);
  // The three values are meant for this window alone; popped here, they do not reach the body.
  ImGui::PopStyleVar(3);

  // The dialog's own memory: when it appeared (for the fade-in) and its height last frame.
  ImGuiStorage* mem = ImGui::GetStateStorage();
  const ImGuiID t0_key = ImGui::GetID("##t0");
  const ImGuiID h_key = ImGui::GetID("##h");
  const float now = static_cast<float>(ImGui::GetTime());
  // Also true when the dialog comes back after being away, so each opening fades in anew; the
  // stored height remains and the card reopens at its last size.
  if (ImGui::IsWindowAppearing()) mem->SetFloat(t0_key, now);
  // 0.03 seconds after appearing this gives 0.25. In the first frame it is 0, which hides a card
  // still drawn at a guessed height.
  const float alpha = std::clamp((now - mem->GetFloat(t0_key, now)) / kFadeSeconds, 0.0f, 1.0f);
  if (alpha < 1.0f) request_ui_repaint();
  ImDrawList* dl = ImGui::GetWindowDrawList();

  // The backdrop: dims everything and takes every click and drag outside the card.
  dl->AddRectFilled(ImVec2(0, 0), screen, IM_COL32(0, 0, 0, dark ? 150 : 80));
  ImGui::SetCursorScreenPos(ImVec2(0, 0));
  // ImGui asserts on an invisible button of zero size, so each side is at least 1. The card is a
  // child window above this button, so clicks on the card do not count as backdrop clicks.
  const bool backdrop_pressed = ImGui::InvisibleButton("##backdrop", ImVec2(std::max(screen.x, 1.0f), std::max(screen.y, 1.0f)));
  const bool backdrop_clicked = ctx_clicked(backdrop_pressed);

  // The card, centred, as high as its content was last frame.
  const float cw = std::max(1.0f, dialog_content_width(pt(rq.width), screen.x));
  // 200 points is the guess before any height has been stored.
  const float ch = std::max(pt(60), mem->GetFloat(h_key, pt(200)));
  // Rounded down to whole pixels: a screen 900 high and a card 501 high give 199. A card taller
  // than the screen starts at 0, which keeps its header visible.
  const ImVec2 card_min(std::floor((screen.x - cw) / 2), std::floor(std::max(0.0f, (screen.y - ch) / 2)));
  const ImVec2 card_max(card_min.x + cw, card_min.y + ch);
  paint_shadow(dl, card_min, card_max, kDialogCardRounding,
               Shadow{0, 16, 48, 0, Rgba{0, 0, 0, static_cast<std::uint8_t>(dark ? 170 : 60)}});

  ImGui::SetCursorScreenPos(card_min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imvec4(p.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imvec4(p.border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, pt(kDialogCardRounding));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, pt(1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::BeginChild("##card", ImVec2(cw, ch), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);

  // dialog_shell
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, pt(6)));
  const ImVec2 header_tl(card_min.x + pt(22), card_min.y + pt(18));
  // The header has 22 points on the left but 14 on the right, so the close button sits closer to
  // the edge than the body, which has 22 on both sides.
  const bool close_clicked = dialog_header(rq, header_tl, cw - pt(22) - pt(14));
  const float header_bottom = ImGui::GetItemRectMax().y + pt(14);
  const float sep_y = header_bottom + pt(6);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(card_min.x, sep_y), ImVec2(card_max.x, sep_y),
                                      col(p.border), pt(1));
  ImGui::SetCursorScreenPos(ImVec2(card_min.x + pt(22), sep_y + pt(16)));
  ImGui::BeginGroup();
  push_region_width(std::max(1.0f, cw - pt(44)));
  // The wrap position is in window coordinates, unlike the screen coordinates used around it. It
  // gives plain ImGui text the same right edge as widgets that use region_width().
  ImGui::PushTextWrapPos(ImGui::GetCursorPos().x + cw - pt(44));
  if (body) body();
  ImGui::PopTextWrapPos();
  pop_region_width();
  ImGui::EndGroup();
  // Measured from the group's bottom, not from the card's current height. A body ending at 620 in
  // a card starting at 300 needs 338 at one unit per point.
  const float content_h = ImGui::GetItemRectMax().y + pt(18) - card_min.y;
  ImGui::PopStyleVar();
  // Must be fetched before EndChild, while the card is still the current window.
  ImDrawList* card_dl = ImGui::GetWindowDrawList();
  ImGui::EndChild();
  ImGui::End();
  if (alpha < 1.0f) {
    fade_draw_list(dl, alpha);
    fade_draw_list(card_dl, alpha);
  }
  // Differences of up to half a pixel are ignored, so rounding cannot request new frames
  // endlessly. A real change takes effect in the next frame.
  if (std::abs(content_h - ch) > 0.5f) {
    mem->SetFloat(h_key, content_h);
    request_ui_repaint();
  }

  // Escape goes only to the dialog that was painted on top last frame, and only with no popup
  // open, so with stacked dialogs one press closes the upper one. A backdrop click counts only if
  // the request allows it.
  const bool closing = close_clicked || (modal.topmost && !modal.popup_open && ctx_escape_pressed()) ||
                       (rq.close_on_backdrop && backdrop_clicked);
  // A frame without the dialog follows at once, before the next input meets it (see
  // dialog_buttons).
  if (closing) request_ui_repaint();
  return closing;
}

float settings_dialog_width(float screen_width) {
  // A screen of 800 gives 720, one of 1400 gives 940. One of 600 gives 640, wider than the screen;
  // dialog_content_width is what cuts a width back to fit.
  return std::min(940.0f, std::max(640.0f, screen_width - 80));
}
float records_dialog_width(float screen_width) {
  return std::min(1200.0f, std::max(600.0f, screen_width - 80));
}

namespace {

// Descriptive data that dialog_frame does not read. The two clamp widths are text repeating the
// two functions above, so a change to either must be made in both places. A slash separates
// variants of a text; where several icons are named, the glyph field holds just one, and entries
// whose icon is "kind" carry 0.
constexpr DialogEntry kDialogs[] = {
    {"edit_entry", "640", "kind", 0, "kind", "Nouvelle entrée / Propriétés de l'entrée", "{} · {}", false},
    {"help", "600", "keyboard", glyph::keyboard, "accent", "Raccourcis clavier", "Pour aller plus vite", true},
    {"type_text", "520", "clipboard-text", glyph::clipboard_text, "accent", "Taper un texte", "{}", false},
    {"about", "520", "monitor", glyph::monitor, "accent", "Calvanesse", "Version 0.12.4", true},
    {"delete", "460", "trash", glyph::trash, "danger", "Confirmer la suppression", "Cette action est définitive", true},
    {"master", "480", "shield-check", glyph::shield_check, "accent", "Mot de passe maître", "Le coffre est chiffré / Le coffre n'est pas protégé", false},
    {"restore", "480", "clock-counter-clockwise", glyph::clock_counter_clockwise, "warn", "Restaurer une sauvegarde", "Copie du {}", true},
    {"settings", "clamp(screen − 80, 640, 940)", "gear", glyph::gear, "accent", "Paramètres", "Les modifications sont appliquées et enregistrées immédiatement", true},
    {"transfer", "560", "upload-simple / download-simple", glyph::upload_simple, "accent", "Exporter les entrées / Importer un fichier JSON", "Toutes les entrées, dans un fichier JSON / Entrées exportées par ce logiciel", false},
    {"generator", "460", "magic-wand", glyph::magic_wand, "accent", "Générateur de mots de passe", "Mots de passe aléatoires robustes", true},
    {"assign", "680", "shield-check", glyph::shield_check, "accent", "Attribuer des identifiants", "À une ou plusieurs sessions, à un dossier ou à toutes", false},
    {"cred_prompt", "500", "kind", 0, "kind", "Se connecter", "{} · {}", false},
    {"gate", "480", "shield-check", glyph::shield_check, "warn / danger", "Accès sensible / Accès critique", "{} · {}", false},
    {"sort_all", "460", "sort-ascending", glyph::sort_ascending, "accent", "Ranger par ordre alphabétique", "Toute l'arborescence", true},
    {"ai_hello", "520", "robot", glyph::robot, "magenta", "Pilotage par IA", "Un programme demande à piloter l'application", false},
    {"rustdesk_login", "520", "headset", glyph::headset, "warn", "Connexion à un compte RustDesk nécessaire", "{}", false},
    {"vault_edit", "560", "database", glyph::database, "accent", "Coffre externe", "{}", false},
    {"rclone_new", "540", "database", glyph::database, "accent", "Créer un remote rclone", "Ajouté à votre configuration rclone, utilisable aussi en dehors de Calvanesse", false},
    {"ask_prompt", "520", "key / lock / shield-check / key", glyph::key, "accent", "Passphrase de la clé SSH / Mot de passe SSH / Serveur inconnu / Question du serveur SSH", "{} · {}", false},
    {"records", "clamp(screen − 80, 600, 1200)", "clock-counter-clockwise", glyph::clock_counter_clockwise, "accent", "Enregistrements des sessions", "{} fichier(s) · conservés {} jours", false},
    {"records_play", "clamp(screen − 80, 600, 1200)", "clock-counter-clockwise", glyph::clock_counter_clockwise, "accent", "Enregistrements des sessions", "{}", false},
    {"ext_import", "580", "download-simple", glyph::download_simple, "accent", "Importer depuis {}", "{}", false},
    {"ai_help", "600", "robot", glyph::robot, "magenta", "Pilotage par IA", "Une IA pilote la fenêtre avec un pointeur et un clavier virtuels", true},
    {"export_all", "560", "upload-simple", glyph::upload_simple, "accent", "Exporter tout", "Un fichier .calvanesse : entrées, identifiants, réglages, coffres externes, espaces de travail, journal", false},
    {"backup_target", "580", "database", glyph::database, "accent", "Destination de sauvegarde", "{}", false},
    {"import_all", "560", "download-simple", glyph::download_simple, "accent", "Importer une sauvegarde Calvanesse", "Dernière sauvegarde de « {} » / Fichier .calvanesse (export, sauvegarde ou coffre)", false},
};

}  // namespace

std::span<const DialogEntry> dialog_table() { return kDialogs; }

}  // namespace calv
