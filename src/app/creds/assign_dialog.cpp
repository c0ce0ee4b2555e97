/*
 * Draws the credential-assignment dialog for one frame and reports which footer action was asked
 * for. The controls write the user's choices straight into AssignDialog, while the credentials,
 * folders and sessions to show come ready-made in AssignView. Entries are not changed here: the
 * caller acts on the returned AssignAnswer. The filter text is shared by the bulk buttons and the
 * list, so both work on the same rows. Controls are recorded by name right after they are drawn,
 * because the rectangle comes from the item just submitted.
 */
#include "app/creds/assign_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr float kFormColumn = 120;  // the new credential's label column
constexpr float kListMaxHeight = 260;
// Used to work out the height of the list, not to force that of a row; it should stay close to
// what a row really takes.
constexpr float kRowHeight = 26;

// ImGui adds its item spacing after the dummy, so that spacing is taken off first. With a scale of
// 1 and a spacing of 8, gap(12) makes a dummy 4 high and moves the layout by 12; gap(4) is clamped
// to 0 and still moves it by 8.
void gap(float points) { ImGui::Dummy(ImVec2(1, std::max(0.0f, pt(points) - ImGui::GetStyle().ItemSpacing.y))); }

// Reads the item submitted last, so it must be called before anything else is drawn, even a Dummy.
Rect last_item() { return to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// Controls scrolled out of the list's view are not offered: a click there would miss.
void record_if_visible(std::string_view text, UiKind kind, Rect r) {
  // The test is against the clip rectangle of the current window, so inside the child list it
  // follows the scroll position.
  if (ImGui::IsRectVisible(ImVec2(r.left, r.top), ImVec2(r.right, r.bottom))) record_ui_element(text, kind, r);
}

void credential_form(AssignDialog& d, const AssignView& v) {
  const Palette p = palette();
  if (d.use_existing) {
    const auto chosen = std::find_if(v.choices.begin(), v.choices.end(),
                                     [&](const CredentialChoice& c) { return d.credential == c.id; });
    // An id that is missing from the choices, or no id at all, shows the prompt instead of a name.
    const std::string closed = chosen != v.choices.end() ? credential_choice_text(*chosen) : std::string("Choisir…");
    ImGui::SetNextItemWidth(pt(420));
    if (ImGui::BeginCombo("##identifiant", closed.c_str())) {
      for (const CredentialChoice& c : v.choices) {
        // Two credentials may have the same name and detail; the pushed id keeps their rows
        // distinct for ImGui, which otherwise identifies a Selectable by its text.
        ImGui::PushID(static_cast<int>(c.id));
        const std::string text = credential_choice_text(c);
        if (ImGui::Selectable(text.c_str(), d.credential == c.id)) d.credential = c.id;
        record_ui_element(text, UiKind::Menu, last_item());
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    record_ui_element("Identifiant", UiKind::Choice, last_item());
    return;
  }
  // Recorded in drawing order, after the entry card's buttons of the same names.
  form_caption("Nom", kFormColumn);
  record_ui_element("Nom", UiKind::Field, text_field(d.name, "ex. Compte d'administration", "assign_name", 320).rect());
  form_caption("Utilisateur", kFormColumn);
  record_ui_element("Utilisateur", UiKind::Field,
                    text_field(d.username, "utilisateur ou DOMAINE\\utilisateur", "assign_user", 320).rect());
  form_caption("Domaine", kFormColumn);
  record_ui_element("Domaine", UiKind::Field, text_field(d.domain, "facultatif", "assign_domain", 320).rect());
  form_caption("Mot de passe", kFormColumn);
  record_ui_element("Mot de passe", UiKind::Field, secret_field(d.password, "", "assign_password", 280, !d.reveal).rect());
  ImGui::SameLine(0, pt(4));
  ImGui::PushID("assign_reveal");
  const Response eye = icon_button(glyph_text(glyph::eye), p.text_weak, 26);
  ImGui::PopID();
  record_ui_element("Afficher / masquer", UiKind::Button, eye.rect());
  if (eye.hovered) ctx_item_tooltip("Afficher / masquer");
  // The AI sees no password in clear unless the settings allow it.
  if (eye.clicked && !v.ai_mask) d.reveal = !d.reveal;
}

// Works like the credential combo: the closed text is looked up from d.folder on each frame, and a
// folder absent from the list shows the prompt.
void folder_choice(AssignDialog& d, const AssignView& v) {
  const auto chosen = std::find_if(v.folders.begin(), v.folders.end(), [&](const auto& f) { return f.first == d.folder; });
  const std::string closed = chosen != v.folders.end() ? chosen->second : std::string("Choisir…");
  ImGui::SetNextItemWidth(pt(260));
  if (ImGui::BeginCombo("##dossier_cible", closed.c_str())) {
    for (const auto& [id, text] : v.folders) {
      ImGui::PushID(static_cast<int>(id));
      if (ImGui::Selectable(text.c_str(), id == d.folder)) d.folder = id;
      record_ui_element(text, UiKind::Menu, last_item());
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  record_ui_element("Dossier", UiKind::Choice, last_item());
}

// The filter row in its framed block: the glyph, the field, "Tout cocher", "Tout décocher".
void filter_block(AssignDialog& d, const AssignView& v) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(region_width(), 1.0f);
  // The frame's height is known only after the controls are laid out, yet its fill must lie
  // beneath them. The controls are drawn into channel 1 and the background later into channel 0;
  // Merge then puts channel 0 first. Drawing both in one channel would paint the fill over the
  // controls.
  ImDrawListSplitter split;
  split.Split(dl, 2);
  split.SetCurrentChannel(dl, 1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pt(8), start.y + pt(3)));
  ImGui::BeginGroup();
  // One row as tall as the buttons, the glyph and the field centred in it.
  const float row_top = ImGui::GetCursorScreenPos().y;
  const float row_h = pt(34);
  const SizedFont field = sized_font(FontFamily::Proportional, 14);
  // The field is taken to be its font height plus 12 points. With a scale of 1 and a font of 14
  // pixels, that is 26 in a row of 34, so it starts (34 - 26) / 2 = 4 below the top. The max keeps
  // a larger font from pushing it above the row.
  const float field_top = row_top + std::max(0.0f, (row_h - (field.px + pt(12))) / 2);
  const SizedFont icon = sized_font(FontFamily::Icons, 13);
  const std::string glass = glyph_text(glyph::magnifying_glass);
  const ImVec2 gs = measure_text(glass, icon);
  const float left = ImGui::GetCursorScreenPos().x;
  paint_text(dl, ImVec2(left, row_top + (row_h - gs.y) / 2), glass, icon, col(p.text_weak));
  ImGui::SetCursorScreenPos(ImVec2(left + gs.x + pt(8), field_top));
  const Response filter = text_field(d.search, "Filtrer : nom, dossier…", "assign_filter", 300);
  record_ui_element("Filtrer", UiKind::Field, filter.rect());
  // The controls are placed by hand from the right edge of the previous one, because the field
  // starts lower than the buttons and the buttons must return to row_top.
  ImGui::SetCursorScreenPos(ImVec2(filter.max.x + pt(8), row_top));
  const Response check_all = secondary_button("Tout cocher");
  if (check_all.clicked) {
    // Adds the rows the filter lets through and leaves other ticks alone, so several searches can
    // be combined into one selection.
    for (std::uint64_t id : credential_assign_rows(v.rows, d.search)) d.checked.insert(id);
  }
  ImGui::SetCursorScreenPos(ImVec2(check_all.max.x + pt(6), row_top));
  if (secondary_button("Tout décocher").clicked) {
    // Unticks only the rows that pass the filter; sessions hidden by it stay ticked and are still
    // assigned on apply.
    for (std::uint64_t id : credential_assign_rows(v.rows, d.search)) d.checked.erase(id);
  }
  // Closing the group makes it the last item, so the next line gets the bottom of the whole row
  // and not just that of the last button.
  ImGui::EndGroup();
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + pt(3));
  split.SetCurrentChannel(dl, 0);
  const Rgba fill = theme_is_dark() ? Rgba{0x14, 0x17, 0x1c, 255} : Rgba{255, 255, 255, 255};
  dl->AddRectFilled(start, end, col(fill), pt(6));
  dl->AddRect(start, end, col(p.border), pt(6), 0, pt(1));
  split.Merge(dl);
  // Moves back to the start and submits one dummy as large as the frame, so that what follows is
  // laid out below the border and not below the last control.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
}

// The sessions the filter lets through, one check box each, in a list that scrolls past 260
// points.
void session_list(AssignDialog& d, const AssignView& v) {
  const Palette p = palette();
  // Holds pointers into v.rows, which does not change while the list is drawn.
  std::vector<const AssignRow*> shown;
  for (const AssignRow& r : v.rows)
    if (search_filter_matches(d.search, r)) shown.push_back(&r);
  // At a scale of 1, 5 rows ask for 5 × 26 + 4 = 134, while 20 rows ask for 524 and are cut to 260
  // and scroll. With no row the result is 4, which the BeginChild call raises to one row's height.
  const float wanted = static_cast<float>(shown.size()) * pt(kRowHeight) + pt(4);
  const float height = std::min(wanted, pt(kListMaxHeight));
  ImGui::BeginChild("##assign_rows", ImVec2(0, std::max(height, pt(kRowHeight))), false);
  const SizedFont small = sized_font(FontFamily::Proportional, 11.5f);
  const SizedFont name_font = sized_font(FontFamily::Proportional, 13.5f);
  for (const AssignRow* r : shown) {
    ImGui::PushID(static_cast<int>(r->id));
    // ImGui needs a bool to write to, whereas the ticks are a set of ids, so a local copy is shown
    // and a change is carried back into the set.
    bool on = d.checked.contains(r->id);
    if (ImGui::Checkbox("##coche", &on)) {
      if (on) d.checked.insert(r->id);
      else d.checked.erase(r->id);
    }
    record_if_visible(r->name, UiKind::Switch, last_item());
    ImGui::SameLine(0, pt(8));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The check box is still the last item here, since SameLine submits none. Its height has to be
    // read before the icon's Dummy replaces it.
    const float line = ImGui::GetItemRectSize().y;
    const ImVec2 icon_min(at.x, at.y + (line - pt(16)) / 2);
    // Painting through the draw list does not move the layout; the Dummy reserves the icon's place
    // so the name starts after it.
    ImGui::Dummy(ImVec2(pt(16), line));
    paint_kind_icon(ImGui::GetWindowDrawList(), icon_min, ImVec2(icon_min.x + pt(16), icon_min.y + pt(16)),
                    static_cast<std::uint8_t>(r->kind), false);
    // The name, then "{path} · {source}" smaller and muted, both centred on the check box.
    auto text_item = [&](std::string_view text, const SizedFont& f, Rgba colour) {
      ImGui::SameLine(0, pt(8));
      const ImVec2 t_at = ImGui::GetCursorScreenPos();
      const ImVec2 ts = measure_text(text, f);
      ImGui::Dummy(ImVec2(ts.x, line));
      paint_text(ImGui::GetWindowDrawList(), ImVec2(t_at.x, t_at.y + (line - ts.y) / 2), text, f, col(colour));
    };
    text_item(r->name, name_font, p.text);
    text_item(fmt::format("{} · {}", r->path, r->source), small, p.text_weak);
    ImGui::PopID();
  }
  // ImGui requires EndChild whatever BeginChild returned, which is why that result is not tested.
  ImGui::EndChild();
}

}  // namespace

AssignAnswer show_assign_credentials_dialog(AssignDialog& d, const AssignView& v, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::shield_check);
  const DialogRequest frame{"assign", glyph, p.accent, 680, "Attribuer des identifiants",
                            "À une ou plusieurs sessions, à un dossier ou à toutes", false};
  // Starts with no action set; the footer sets at most one in a frame.
  AssignAnswer answer;
  const bool frame_closed = dialog_frame(frame, [&] {
    section_caption("1. Identifiants");
    if (radio_row("Identifiant existant", d.use_existing, !v.choices.empty())) d.use_existing = true;
    ImGui::SameLine(0, pt(18));
    if (radio_row("Nouvel identifiant", !d.use_existing)) d.use_existing = false;
    // Drawn after the radio buttons, so a click on one of them changes the form in the same frame.
    credential_form(d, v);

    gap(12);
    section_caption("2. Appliquer à");
    if (radio_row("Toutes les sessions qui n'ont pas leurs propres identifiants (identifiants par défaut)",
                  d.scope == AssignScope::Default))
      d.scope = AssignScope::Default;
    // A click on the folder choice, even when it is already chosen, starts from the first
    // folder.
    if (radio_row("Un dossier : tout son contenu en hérite", d.scope == AssignScope::Folder)) {
      d.scope = AssignScope::Folder;
      // With no folder to offer, 0 matches no row and the combo shows its prompt.
      d.folder = v.folders.empty() ? 0 : v.folders.front().first;
    }
    if (d.scope == AssignScope::Folder) {
      ImGui::SameLine(0, pt(10));
      folder_choice(d, v);
    }
    if (radio_row(fmt::format("Les sessions cochées ci-dessous ({})", d.checked.size()), d.scope == AssignScope::Checked))
      d.scope = AssignScope::Checked;
    if (d.scope == AssignScope::Checked) {
      // The filter and the list appear only for this scope, but the ticks live in AssignDialog and
      // survive a change of scope and back.
      filter_block(d, v);
      gap(4);
      session_list(d, v);
    }

    // The message stays in the dialog state, so it is drawn on each frame until another replaces
    // it or it is cleared.
    if (d.message) {
      gap(6);
      if (d.message->error) {
        icon_note(glyph_text(glyph::warning), p.danger, d.message->text);
      } else {
        icon_note(glyph_text(glyph::check), p.ok, d.message->text);
      }
    }
    // The removal button depends on this flag: the default credential cannot be removed from here,
    // and apply_assignment turns such a request down without a message.
    const std::vector<DialogButton> row = rows::assign(d.scope != AssignScope::Default);
    if (auto clicked = dialog_buttons(row, elements)) {
      // The numbers are positions in the row built above, 0 to apply, 1 to close and any other to
      // remove, so reordering rows::assign means changing this mapping.
      if (*clicked == 0) answer.apply = true;
      else if (*clicked == 1) answer.close = true;
      else answer.remove = true;
    }
  });
  // Closing through the frame counts the same as the close button, and does not cancel an apply or
  // remove clicked in that frame.
  answer.close = answer.close || frame_closed;
  return answer;
}

}  // namespace calv
