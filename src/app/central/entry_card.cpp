/*
 * Builds the pages of a selected entry: a card for an ordinary entry, a page of tiles for a
 * folder. Both start with the same header, then a row of buttons, then content laid out in the
 * current ImGui window. `card_frame` draws the rounded background around a body whose height is
 * not known beforehand, and `Grid` aligns label and value rows inside it. Credentials are resolved
 * once per frame in `show_entry_card` and handed to the section that shows them. Clicks change
 * nothing here: they append actions, most of which carry the entry's id.
 */
#include "app/central/entry_card.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "app/frame/panel_frame.hpp"
#include "app/housekeeping/probe_target.hpp"
#include "app/menus/entry_menus.hpp"
#include "model/helpers.hpp"
#include "model/tree_ops.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// Scales the four channels, alpha included: 200 at 0.15 becomes 30. `f` must stay between 0 and 1,
// as a larger result may not fit in 8 bits.
Rgba channel_scaled(Rgba c, float f) {
  auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
  return Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

}  // namespace

std::vector<CardRow> connection_rows(const Entry& e, const Settings& settings) {
  std::vector<CardRow> rows{{"Type", kind_label(e.kind), false}};
  if (connects_to_host(e.kind)) {
    rows.push_back({"Hôte", e.host, true});
    rows.push_back({"Port", std::to_string(effective_port(e)), true});
  }
  // Stays null for credentials and folders, which open nothing, and the last row is then left out.
  // Rows specific to a kind are pushed inside the switch, so they come after the host and port and
  // before "Affichage".
  const char* display = nullptr;
  switch (e.kind) {
    case EntryKind::Rdp: display = "Onglet intégré (FreeRDP)"; break;
    case EntryKind::Ssh:
      if (!e.key_file.empty()) rows.push_back({"Clé privée", e.key_file, true});
      display = "Onglet intégré (terminal)";
      break;
    case EntryKind::Vnc:
      display = settings.vnc_viewer.empty() ? "Onglet intégré (visionneuse VNC interne)"
                                            : "Onglet intégré (visionneuse externe)";
      break;
    case EntryKind::Telnet: display = "Onglet intégré (client Telnet interne)"; break;
    case EntryKind::Web:
      rows.push_back({"Adresse", e.url, true});
      display = "Onglet intégré (navigateur Chromium)";
      break;
    case EntryKind::PowerShell: display = "Onglet intégré (terminal)"; break;
    case EntryKind::Command:
      rows.push_back({"Commande", e.command, true});
      display = "Onglet intégré (terminal)";
      break;
    case EntryKind::Tunnel:
    case EntryKind::RustDesk: display = "—"; break;
    case EntryKind::Credential:
    case EntryKind::Folder: break;
  }
  if (display) rows.push_back({"Affichage", display, false});
  return rows;
}

std::string reachability_text(const Reachability& r) {
  switch (r.state) {
    case Reachability::State::Testing: return "Test en cours…";
    case Reachability::State::Reachable: return fmt::format("Joignable · {} ms", r.millis);
    case Reachability::State::Unreachable: return fmt::format("Injoignable · {}", truncate_with_ellipsis(r.message, 50));
  }
  // Reached only with a state outside the three handled above.
  return {};
}

void card_frame(const char* id, float width, const std::function<void()>& body) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The background must lie under the body, yet its height is known only once the body is drawn.
  // The body therefore goes to channel 1, the background is added to channel 0 afterwards, and
  // Merge puts channel 0 first.
  ImDrawListSplitter split;
  split.Split(dl, 2);
  split.SetCurrentChannel(dl, 1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pt(16), start.y + pt(16)));
  ImGui::PushID(id);
  ImGui::BeginGroup();
  // A card 400 points wide leaves 400 - 2 × 16 = 368 for its body. The floor of one pixel keeps a
  // tiny card from giving a negative width.
  const float inner = std::max(width - 2 * pt(16), 1.0f);
  // ImGui's own content region still runs to the window's edge, not the card's. The inner width is
  // pushed for code that asks for `region_width()`, such as the wrapping of tags.
  push_region_width(inner);
  // The wrap position is relative to the window, hence GetCursorPosX and not the screen position
  // used for painting.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  ImGui::Dummy(ImVec2(inner, 0));
  body();
  ImGui::PopTextWrapPos();
  pop_region_width();
  ImGui::EndGroup();
  ImGui::PopID();
  // The width is the one asked for, even if the body ran wider; the height follows the group that
  // has just ended, plus the bottom margin.
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + pt(16));
  split.SetCurrentChannel(dl, 0);
  dl->AddRectFilled(start, end, col(p.card), pt(10));
  dl->AddRect(start, end, col(p.border), pt(10), 0, pt(1));
  split.Merge(dl);
  // Submits the whole card as one last item. Callers rely on this: they read GetItemRectMax right
  // after the call to find the card's bottom.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

namespace {

// A two-column grid: labels in weak text at 13 points, values after the first column (at
// least 110 points wide), 18 points between the columns, 9 between the rows.
struct Grid {
  float col1 = 0;
  // `labels` must hold every label later given to `begin_row`, or a wider one would run into its
  // value. With a widest label of 130 points, values start 130 + 18 = 148 points from the row's
  // left; with short labels they start at 128.
  explicit Grid(const std::vector<std::string>& labels) {
    SizedFont f = sized_font(FontFamily::Proportional, 13);
    col1 = pt(110);
    for (const auto& l : labels) col1 = std::max(col1, measure_text(l, f).x);
  }
  // Draws the label and places the cursor for the value; `end_row` finishes the row.
  ImVec2 row_start;
  // Opens a group that `end_row` closes, so the two go in pairs and rows cannot be nested:
  // `row_start` remembers a single row.
  void begin_row(std::string_view text) {
    row_start = ImGui::GetCursorScreenPos();
    paint_text(ImGui::GetWindowDrawList(), row_start, text, sized_font(FontFamily::Proportional, 13),
               col(palette().text_weak));
    ImGui::SetCursorScreenPos(ImVec2(row_start.x + col1 + pt(18), row_start.y));
    ImGui::BeginGroup();
  }
  void end_row() {
    ImGui::EndGroup();
    // The label is painted, not submitted as an item, so the group measures the value alone.
    // Taking the label's font size as a minimum keeps a row with a very small value from
    // collapsing.
    const float bottom = std::max(ImGui::GetItemRectMax().y, row_start.y + sized_font(FontFamily::Proportional, 13).px);
    ImGui::SetCursorScreenPos(ImVec2(row_start.x, bottom + pt(9)));
    ImGui::Dummy(ImVec2(0, 0));
    // The Dummy makes ImGui count the new position but also adds item spacing; the cursor is set
    // again so the gap stays at 9 points.
    ImGui::SetCursorScreenPos(ImVec2(row_start.x, bottom + pt(9)));
  }
};

void labeled_value(const char* id, const std::vector<CardRow>& rows) {
  std::vector<std::string> labels;
  for (const auto& r : rows) labels.push_back(r.label);
  Grid g(labels);
  ImGui::PushID(id);
  for (const CardRow& r : rows) {
    g.begin_row(r.label);
    label(r.value, r.mono ? FontFamily::Monospace : FontFamily::Proportional, 13.5f, palette().text);
    g.end_row();
  }
  ImGui::PopID();
}

void show_reachability_badge(const Reachability& r) {
  const Palette p = palette();
  // One colour serves the three parts of the badge: full strength for the dot and the text, 15%
  // for the background.
  Rgba c = r.state == Reachability::State::Testing ? p.warn
           : r.state == Reachability::State::Reachable ? p.ok
                                                        : p.danger;
  const std::string text = reachability_text(r);
  SizedFont f = sized_font(FontFamily::Proportional, 12.5f);
  const ImVec2 ts = measure_text(text, f);
  // The 26 extra points are 19 before the text, where the dot sits, and 7 after it. The 10 extra
  // in height give 5 above and 5 below, and a corner radius of half the height makes a pill.
  const ImVec2 size(ts.x + pt(26), ts.y + pt(10));
  const ImVec2 pos = place_item(size);
  ImGui::Dummy(size);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), col(channel_scaled(c, 0.15f)), size.y / 2);
  dl->AddCircleFilled(ImVec2(pos.x + pt(11), pos.y + size.y / 2), pt(3.5f), col(c));
  paint_text(dl, ImVec2(pos.x + pt(19), pos.y + pt(5)), text, f, col(c));
}

void show_entry_header(const CardContext& ctx, const Entry& e, std::vector<Action>& actions) {
  const Palette p = palette();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGui::Dummy(pt(56, 56));
  paint_kind_icon(dl, start, ImVec2(start.x + pt(56), start.y + pt(56)), static_cast<std::uint8_t>(e.kind), false);
  ImGui::SameLine(0, pt(6) + pt(8));
  ImGui::BeginGroup();
  // The name row.
  label(e.name, FontFamily::Semibold, 24, p.text);
  ImGui::SameLine(0, pt(6));
  ImGui::PushID("fav");
  // A favourite gets a button without a glyph, because the filled star is painted over it below.
  // The button exists in both states and under the same ID, so the click is handled the same way.
  Response star = icon_button(e.favorite ? std::string() : glyph_text(glyph::star), p.text_weak, 30);
  ImGui::PopID();
  if (e.favorite) {
    // A text character: the icon font has no filled star at this code point.
    paint_text_centred(ImGui::GetWindowDrawList(), ImVec2((star.min.x + star.max.x) / 2, (star.min.y + star.max.y) / 2), "★",
                       sized_font(FontFamily::Proportional, 15), col(p.warn));
  }
  const char* star_tip = e.favorite ? "Retirer des favoris" : "Ajouter aux favoris";
  record_ui_element(star_tip, UiKind::Button, star.rect());
  if (star.hovered) ctx_item_tooltip(star_tip);
  if (star.clicked) actions.push_back(act::ToggleFavorite{e.id});
  label(fmt::format("{}  ·  {}", kind_label(e.kind), ctx.entries.path_label(ctx.data, e.id)), FontFamily::Proportional, 13.5f,
        p.text_weak);
  ImGui::EndGroup();
  // An entry that has no result in the map gets no badge at all, which differs from a test still
  // running.
  if (auto it = ctx.reachability.find(e.id); it != ctx.reachability.end()) {
    begin_rtl_row(start, ImVec2(right, start.y + pt(56)), 0);
    show_reachability_badge(it->second);
    end_rtl_row();
  }
  // The icon sets a minimum height of 56 points; a taller name block or badge pushes the next
  // content further down.
  ImGui::SetCursorScreenPos(ImVec2(start.x, std::max(ImGui::GetItemRectMax().y, start.y + pt(56)) + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(0, 0));
}

// Records a second, fuller name for a button's rectangle: the one showing "Mot de passe" is also
// listed as "Copier le mot de passe".
void register_also(std::string_view label_text, const Response& r) { record_ui_element(label_text, UiKind::Button, r.rect()); }

void show_entry_card_actions(const Entry& e, std::vector<Action>& actions) {
  const Palette p = palette();
  const float gap = pt(8);
  if (opens_session(e)) {
    // A tunnel keeps the button but greyed out; `show_entry_card` explains why under the row. The
    // click is tested together with `enabled`, so no OpenEntry is sent for a tunnel.
    const bool enabled = e.kind != EntryKind::Tunnel;
    Response r = filled_action_button(glyph_text(glyph::play), "Ouvrir la session", p.accent, enabled);
    if (r.hovered) ctx_item_tooltip("Ouvre la session dans un onglet de l'application (Entrée)");
    if (enabled && r.clicked) actions.push_back(act::OpenEntry{e.id});
    // Placed inside the condition: without an open button, "Modifier" has to start the row. Each
    // later button puts its own SameLine before itself for the same reason.
    ImGui::SameLine(0, gap);
  }
  if (outlined_action_button(glyph_text(glyph::pencil_simple), "Modifier").clicked) actions.push_back(act::EditEntry{e.id});
  if (probe_kind(e.kind)) {
    ImGui::SameLine(0, gap);
    if (outlined_action_button(glyph_text(glyph::cell_signal_full), "Tester").clicked) actions.push_back(act::TestConnection{e.id});
  }
  // An empty or unreadable MAC address hides the wake button, so the action is offered only for an
  // address that parses.
  if (parse_mac(e.mac)) {
    ImGui::SameLine(0, gap);
    Response r = outlined_action_button(glyph_text(glyph::sun), "Réveiller");
    if (r.hovered) ctx_item_tooltip("Allumer le poste à distance (Wake-on-LAN)");
    if (r.clicked) actions.push_back(act::WakeOnLan{e.id});
  }
  ImGui::SameLine(0, gap);
  {
    Response r = outlined_action_button(glyph_text(glyph::user), "Utilisateur");
    register_also("Copier l'utilisateur", r);
    if (r.hovered) ctx_item_tooltip("Copier le nom d'utilisateur");
    if (r.clicked) actions.push_back(act::CopyUsername{e.id});
  }
  ImGui::SameLine(0, gap);
  {
    Response r = outlined_action_button(glyph_text(glyph::key), "Mot de passe");
    register_also("Copier le mot de passe", r);
    if (r.hovered) ctx_item_tooltip("Copier le mot de passe");
    // Only the id leaves this function. The password is not put into the action.
    if (r.clicked) actions.push_back(act::CopyPassword{e.id});
  }
}

void show_entry_connection(const CardContext& ctx, const Entry& e) {
  section_caption("Connexion");
  vspace(8);
  labeled_value("props", connection_rows(e, ctx.data.settings));
  if (!e.tags.empty()) {
    vspace(10);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, pt(6, 6));
    // Taken before the first tag, while the cursor is still at the left edge of the body.
    const float right = ImGui::GetCursorScreenPos().x + region_width();
    bool first = true;
    for (std::size_t i = 0; i < e.tags.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      SizedFont f = sized_font(FontFamily::Proportional, 12);
      const float w = measure_text(e.tags[i], f).x + pt(16);
      if (!first) {
        ImGui::SameLine();
        // SameLine has already moved to where the tag would go, so its right end can be tested:
        // with the edge at 368, a 40-point tag at 340 would end at 380 and goes to the next line.
        // The first tag skips the test, which avoids an empty line above one wider than the card.
        if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
      }
      pill_label(e.tags[i]);
      first = false;
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
  }
}

void show_entry_credentials(const CardContext& ctx, const Entry& e, const ResolvedCredentials& creds,
                            std::vector<Action>& actions) {
  const Palette p = palette();
  section_caption("Identifiants");
  vspace(8);
  const bool credential = e.kind == EntryKind::Credential;
  // Lists the labels of the rows drawn below, under the same conditions, so that `Grid` can size
  // its first column before the first row. A new row needs its label here too; the order does not
  // matter, as only widths are read.
  std::vector<std::string> labels{"Utilisateur", "Domaine", "Mot de passe"};
  if (!credential) labels.push_back("Source");
  if (!creds.password.empty()) labels.push_back("Robustesse");
  if (credential) labels.push_back("Utilisé par");
  Grid g(labels);
  if (!credential) {
    // Dereferences the lookup's index, so it must exist; the entry shown was found through it.
    const CredentialSourceText src = credential_source_label(ctx.data, *ctx.entries.index(), e);
    g.begin_row("Source");
    if (src.linked) {
      ImGui::PushStyleColor(ImGuiCol_Text, v4(p.accent));
      SizedFont f = sized_font(FontFamily::Proportional, 13.5f);
      // An invisible item of the text's size takes the mouse, and the text is painted over it. It
      // becomes a link to the entry whose id is in `src.linked`; without one, the source is plain
      // text.
      Response link = clickable_item("lien_identifiant", measure_text(src.text, f));
      paint_text(ImGui::GetWindowDrawList(), link.min, src.text, f, col(p.accent));
      if (link.hovered) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(link.min.x, link.max.y), link.max, col(p.accent));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      ImGui::PopStyleColor();
      record_ui_element("Identifiant lié", UiKind::Button, link.rect());
      if (link.clicked) actions.push_back(act::SelectEntry{*src.linked});
    } else {
      label(src.text, FontFamily::Proportional, 13.5f, p.text);
    }
    ImGui::SameLine(0, pt(6));
    ImGui::PushID("assign");
    Response pen = icon_button(glyph_text(glyph::pencil_simple), p.accent, 24);
    ImGui::PopID();
    record_ui_element("Attribuer des identifiants", UiKind::Button, pen.rect());
    if (pen.hovered) ctx_item_tooltip("Attribuer des identifiants");
    if (pen.clicked) actions.push_back(act::AssignCredentials{});
    g.end_row();
  }
  g.begin_row("Utilisateur");
  label(creds.username.empty() ? std::string("—") : creds.username, FontFamily::Proportional, 13.5f, p.text);
  g.end_row();
  g.begin_row("Domaine");
  label(creds.domain.empty() ? std::string("—") : creds.domain, FontFamily::Proportional, 13.5f, p.text);
  g.end_row();
  g.begin_row("Mot de passe");
  // An empty password gets a dash, with neither the reveal button nor the strength row.
  if (creds.password.empty()) {
    label("—", FontFamily::Proportional, 13.5f, p.text);
  } else {
    if (ctx.password_revealed) {
      label(creds.password.view(), FontFamily::Monospace, 13.5f, p.text);
    } else {
      // A fixed row of ten dots, so the mask does not give away the password's length.
      label("••••••••••", FontFamily::Proportional, 13.5f, p.text);
    }
    ImGui::SameLine(0, pt(6));
    ImGui::PushID("reveal");
    Response eye = icon_button(glyph_text(glyph::eye), p.text_weak, 24);
    ImGui::PopID();
    const char* tip = ctx.password_revealed ? "Masquer" : "Afficher (masqué automatiquement)";
    record_ui_element(tip, UiKind::Button, eye.rect());
    if (eye.hovered) ctx_item_tooltip(tip);
    // Carries no id: revealing is a single flag of the navigation state, not one per entry.
    if (eye.clicked) actions.push_back(act::TogglePasswordReveal{});
  }
  g.end_row();
  if (!creds.password.empty()) {
    g.begin_row("Robustesse");
    // Computed from the real password and shown even while it is masked.
    password_strength_label(creds.password.view());
    g.end_row();
  }
  if (credential) {
    const std::size_t users = ctx.entries.credential_users(e.id);
    g.begin_row("Utilisé par");
    label(fmt::format("{} entrée(s)", users), FontFamily::Proportional, 13.5f, p.text);
    g.end_row();
  }
}

void show_entry_history(const Entry& e) {
  section_caption("Historique");
  vspace(8);
  labeled_value("hist", {{"Créée", format_local_time(e.created), false},
                         {"Modifiée", format_local_time(e.modified), false},
                         {"Dernière ouverture", e.last_opened ? format_local_time(*e.last_opened) : "jamais", false},
                         {"Ouvertures", std::to_string(e.open_count), false}});
}

void show_entry_notes(const Entry& e) {
  section_caption("Notes");
  vspace(8);
  if (e.notes.empty()) {
    label("Aucune note.", FontFamily::Proportional, 13.5f, palette().text_weak);
  } else {
    label(e.notes, FontFamily::Proportional, 13.5f, palette().text, true);
  }
}

// Two equal columns, each a card.
void two_columns(const char* id, const std::function<void()>& left, const std::function<void()>& right) {
  const float gap = pt(12);
  const float w = std::max((ImGui::GetContentRegionAvail().x - gap) / 2, pt(100));
  // The card IDs "gauche" and "droite" are the same in each call, so `id` must differ between two
  // calls in one window or their widgets would share IDs.
  ImGui::PushID(id);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  card_frame("gauche", w, left);
  const float bottom_l = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(start.x + w + gap, start.y));
  card_frame("droite", w, right);
  // The cards keep their own heights. If the left one ends at 300 and the right one at 220, the
  // next content starts below 300.
  const float bottom = std::max(bottom_l, ImGui::GetItemRectMax().y);
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
}

}  // namespace

void show_entry_card(const CardContext& ctx, const Entry& e, std::vector<Action>& actions) {
  show_entry_header(ctx, e, actions);
  vspace(16);
  show_entry_card_actions(e, actions);
  if (e.kind == EntryKind::Tunnel) {
    vspace(8);
    label("Les tunnels de protocole BeyondTrust s'ouvrent depuis la console d'accès BeyondTrust.",
          FontFamily::Proportional, 13.5f, palette().warn, true);
  }
  vspace(18);
  // The entry was found through the lookup's index, so there is one.
  const ResolvedCredentials creds = resolve_credentials(ctx.data, *ctx.entries.index(), e);
  // The lambdas capture by reference, `creds` included. That holds because `two_columns` runs them
  // before it returns and keeps neither.
  two_columns("connexion", [&] { show_entry_connection(ctx, e); },
              [&] { show_entry_credentials(ctx, e, creds, actions); });
  vspace(12);
  two_columns("historique", [&] { show_entry_history(e); }, [&] { show_entry_notes(e); });
}

namespace {

void show_folder_card(const Entry& folder, std::size_t sessions, std::vector<Action>& actions) {
  const Palette p = palette();
  const float gap = pt(8);
  // `sessions` comes from `show_folder_page`. At zero the button is disabled, is not recorded
  // under its second name and sends no action.
  Response open = filled_action_button(glyph_text(glyph::play), fmt::format("Ouvrir les {} sessions", sessions), p.accent,
                                       sessions > 0);
  if (sessions > 0) register_also("Ouvrir toutes les sessions", open);
  if (sessions > 0 && open.clicked) actions.push_back(act::OpenFolderSessions{folder.id});
  ImGui::SameLine(0, gap);
  Response add = outlined_action_button(glyph_text(glyph::plus), "Nouvelle entrée ici");
  // The folder's id is part of the popup's name, so a menu left open for one folder does not
  // appear on another's page.
  const std::string popup = fmt::format("folder_new{}", folder.id);
  if (add.clicked) {
    if (ImGui::IsPopupOpen(popup.c_str())) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::OpenPopup(popup.c_str());
    }
  }
  // Applies to the next window begun, so it has to come just before BeginPopup; it hangs the menu
  // from the button's lower left corner.
  ImGui::SetNextWindowPos(ImVec2(add.min.x, add.max.y));
  ImGui::PushStyleColor(ImGuiCol_PopupBg, v4(p.surface));
  if (ImGui::BeginPopup(popup.c_str())) {
    ctx_popup_state(ImGui::GetID(popup.c_str()));
    // A choice is detected by the list growing: if it held 3 actions before the menu and 4 after,
    // something was picked and the popup closes. Escape closes it without an action.
    const std::size_t before = actions.size();
    show_new_entry_in_folder_menu(add.max.x - add.min.x, actions, folder);
    if (actions.size() != before || ctx_escape_pressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor();
  ImGui::SameLine(0, gap);
  if (outlined_action_button(glyph_text(glyph::pencil_simple), "Modifier").clicked) actions.push_back(act::EditEntry{folder.id});
  ImGui::SameLine(0, gap);
  if (outlined_action_button(glyph_text(glyph::trash), "Supprimer").clicked) actions.push_back(act::DeleteEntry{folder.id});
}

void show_folder_children(const CardContext& ctx, std::span<const std::uint64_t> ids, std::vector<Action>& actions) {
  const Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 tile(pt(250), pt(70));
  TileFlow flow(tile, pt(12));
  for (std::uint64_t id : ids) {
    const Entry* ep = ctx.entries.find(ctx.data, id);
    // Skipped before `flow.next()` is called, so an id that is not found leaves no hole among the
    // tiles.
    if (!ep) continue;
    const Entry& e = *ep;
    ImGui::SetCursorScreenPos(flow.next());
    ImGui::PushID(fmt::format("enfant{}", e.id).c_str());
    // The whole tile is one clickable item, submitted before anything is painted because the
    // colours depend on whether it is hovered.
    Response r = clickable_item("tuile", tile);
    ImGui::PopID();
    const ImVec2 a = r.min, b = r.max;
    const float cy = (a.y + b.y) / 2;
    dl->AddRectFilled(a, b, col(r.hovered ? p.hover : p.card), pt(10));
    dl->AddRect(a, b, col(r.hovered ? channel_scaled(p.accent, 0.7f) : p.border), pt(10), 0, pt(1));
    paint_kind_icon(dl, ImVec2(a.x + pt(30) - pt(17), cy - pt(17)), ImVec2(a.x + pt(30) + pt(17), cy + pt(17)),
                    static_cast<std::uint8_t>(e.kind), false);
    paint_text(dl, ImVec2(a.x + pt(58), a.y + pt(15)), truncate_with_ellipsis(e.name, 22), sized_font(FontFamily::Semibold, 14),
               col(p.text));
    std::string second;
    if (e.kind == EntryKind::Folder) {
      second = fmt::format("{} élément(s)", ctx.entries.children(e.id).size());
    } else {
      second = target_label(e);
      // An entry without a target to show falls back to the name of its kind, so the second line
      // is not left blank for want of an address.
      if (second.empty()) second = kind_label(e.kind);
    }
    paint_text(dl, ImVec2(a.x + pt(58), a.y + pt(37)), truncate_with_ellipsis(second, 28),
               sized_font(FontFamily::Proportional, 12), col(p.text_weak));
    record_ui_element(e.name, UiKind::Button, r.rect());
    // A 28-point square centred 22 points from the right edge: on a tile 250 by 70 it covers 214
    // to 242 across and 21 to 49 down.
    const ImRect play(ImVec2(b.x - pt(22) - pt(14), cy - pt(14)), ImVec2(b.x - pt(22) + pt(14), cy + pt(14)));
    const bool play_shown = opens_session(e) && r.hovered;
    if (play_shown) {
      dl->AddRectFilled(play.Min, play.Max, col(p.accent), pt(6));
      paint_text_centred(dl, play.GetCenter(), glyph_text(glyph::play), sized_font(FontFamily::Icons, 12), IM_COL32_WHITE);
    }
    if (r.clicked) {
      // The play square is not an item of its own, so the tile's click is sorted by mouse
      // position. It is tested before the double click, which makes one click on it enough to open
      // the session.
      if (play_shown && play.Contains(ImGui::GetIO().MousePos)) {
        actions.push_back(act::OpenEntry{e.id});
      } else if (ctx_double_clicked()) {
        // A double click opens what can be opened and selects the rest, such as a subfolder. Each
        // accepted click appends exactly one action.
        if (opens_session(e)) {
          actions.push_back(act::OpenEntry{e.id});
        } else {
          actions.push_back(act::SelectEntry{e.id});
        }
      } else {
        actions.push_back(act::SelectEntry{e.id});
      }
    }
  }
  flow.finish();
}

}  // namespace

void show_folder_page(const CardContext& ctx, const Entry& folder, std::vector<Action>& actions) {
  show_entry_header(ctx, folder, actions);
  vspace(16);
  std::size_t sessions = 0;
  // Counts through all levels below the folder, while the caption further down counts direct
  // children. A folder with 2 openable entries and a subfolder holding 3 more offers 5 sessions
  // but announces 3 elements.
  for (std::uint64_t id : subtree_ids(ctx.data, folder.id)) {
    const Entry* e = ctx.entries.find(ctx.data, id);
    if (e && opens_session(*e)) ++sessions;
  }
  show_folder_card(folder, sessions, actions);
  vspace(20);
  std::span<const std::uint64_t> kids = ctx.entries.children(folder.id);
  section_caption(fmt::format("Contenu · {} élément(s)", kids.size()));
  vspace(6);
  if (kids.empty()) label("Ce dossier est vide.", FontFamily::Proportional, 13.5f, palette().text_weak);
  show_folder_children(ctx, kids, actions);
}

}  // namespace calv
