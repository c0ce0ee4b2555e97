/*
 * Draws the menus with ImGui and turns clicks into actions appended to the caller's vector, while
 * the entry data is only read. Text rows go through menu_item, which joins the toolkit's own click
 * result with the click rule; kind rows are painted by hand in entry_kind_menu_item and looped
 * over by kind_rows. Most File menu rows take their action from a Command, whereas the tree's
 * context menu builds its actions from the entry at hand.
 */
#include "app/menus/entry_menus.hpp"

#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>

#include "model/helpers.hpp"
#include "model/text_case.hpp"
#include "model/tree_ops.hpp"
#include "app/commands.hpp"
#include "app/dialogs/entry_editor.hpp"
#include "app/housekeeping/probe_target.hpp"
#include "theme/icon_font.hpp"
#include "theme/kind_icons.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// A plain menu button; recorded for the AI under `ai_label` when one is given. True when
// clicked by the click rule; the popup then closes, sub-menus included.
bool menu_item(std::string_view text, std::string_view ai_label,
               bool enabled = true, std::optional<Rgba> colour = std::nullopt, std::string_view shortcut = {}) {
  // The pop below tests the same optional, so ImGui's colour stack stays balanced with or without
  // a colour.
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, col(*colour));
  // ImGui wants zero-terminated text, which a string_view does not promise, hence the copies.
  const std::string t(text);
  const std::string sc(shortcut);
  const bool toolkit = ImGui::MenuItem(t.c_str(), sc.empty() ? nullptr : sc.c_str(), false, enabled);
  if (colour) ImGui::PopStyleColor();
  if (enabled && !ai_label.empty())
    record_ui_element(ai_label, UiKind::Button, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  // A disabled row leaves before the click tests, so a mouse release over it cannot count as a
  // click.
  if (!enabled) return false;
  const bool released_over = ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  // ctx_clicked stands first so that it runs for each enabled row; behind a true operand the short
  // circuit would skip it.
  const bool clicked = ctx_clicked(toolkit) || toolkit || released_over;
  if (clicked) {
    ImGui::CloseCurrentPopup();
    request_ui_repaint();  // what the item opens shows without waiting for the next event
  }
  return clicked;
}

void separator() {
  ImGui::Dummy(pt(1, 1));
  ImGui::Separator();
  ImGui::Dummy(pt(1, 1));
}

// Casts 0 to kEntryKindCount - 1 to EntryKind, so the kinds must be numbered from zero without
// gaps. An empty `parent` creates outside any folder. With `close` false the popup stays open
// after a click, and its owner can tell from the grown list that a row was chosen, as
// show_nav_header does.
void kind_rows(std::optional<std::uint64_t> parent, std::vector<Action>& actions, bool close) {
  for (int i = 0; i < kEntryKindCount; ++i) {
    const auto k = static_cast<EntryKind>(i);
    if (entry_kind_menu_item(k)) {
      actions.push_back(act::NewEntry{parent, k});
      request_ui_repaint();
      if (close) ImGui::CloseCurrentPopup();
    }
  }
}

// An item without height: a popup fits itself to its widest item, so this sets a lower limit and
// no upper one.
void min_menu_width(float points) { ImGui::Dummy(ImVec2(pt(points), 0)); }

}  // namespace

// clickable_item takes the space and reports the hover; the shade, icon and label are then painted
// in that order, because later drawing covers earlier drawing.
bool entry_kind_menu_item(EntryKind kind) {
  const Palette p = palette();
  const std::string_view text = kind_label(kind);
  // Fills the width on offer but keeps at least 230 points: 300 on offer gives 300, 100 gives 230.
  const float w = std::max(ImGui::GetContentRegionAvail().x, pt(230));
  const std::string id = fmt::format("##kind{}", static_cast<int>(kind));
  Response r = clickable_item(id.c_str(), ImVec2(w, pt(30)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (r.hovered) dl->AddRectFilled(r.min, r.max, col(p.hover), pt(5));
  const float mid = (r.min.y + r.max.y) / 2;
  // The icon's centre lies 18 points in and its half size is 10, so it spans 8 to 28; the label
  // starts at 38, which leaves a gap of 10.
  const ImVec2 c(r.min.x + pt(18), mid);
  paint_kind_icon(dl, ImVec2(c.x - pt(10), c.y - pt(10)), ImVec2(c.x + pt(10), c.y + pt(10)),
                  static_cast<std::uint8_t>(kind), false);
  paint_text_left_centred(dl, ImVec2(r.min.x + pt(38), mid), text, sized_font(FontFamily::Proportional, 14), col(p.text));
  record_ui_element(text, UiKind::Menu, r.rect());
  return r.clicked;
}

// `min_width` can widen the menu but not take it below 240 points: 26 gives 240, 300 gives 300.
void show_new_entry_menu(float min_width, std::vector<Action>& actions) {
  min_menu_width(std::max(min_width, 240.0f));
  kind_rows(std::nullopt, actions, false);
}

void show_new_entry_in_folder_menu(float min_width, std::vector<Action>& actions, const Entry& folder) {
  min_menu_width(std::max(min_width, 240.0f));
  kind_rows(folder.id, actions, false);
}

// The popup is opened and begun under the same name in the same ID scope, which is how ImGui
// matches the two calls. The button's font and colours are popped before that, so the menu's rows
// do not inherit them.
void show_file_menu_button(Rgba text_colour, bool vault_key, std::vector<Action>& actions) {
  ImGui::PushStyleColor(ImGuiCol_Text, col(text_colour));
  // Zero is fully transparent. The hovered and pressed colours are not replaced, so the button
  // shows a background just in those states.
  ImGui::PushStyleColor(ImGuiCol_Button, 0);
  ImGui::PushFont(sized_font(FontFamily::Proportional, 13.5f).font);
  const bool pressed = ImGui::Button("Fichier");
  ImGui::PopFont();
  ImGui::PopStyleColor(2);
  record_ui_element("Fichier", UiKind::Button, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (pressed) ImGui::OpenPopup("##menu_fichier");
  if (ImGui::BeginPopup("##menu_fichier")) {
    show_file_menu(vault_key, actions);
    ImGui::EndPopup();
  }
}

void show_file_menu(bool vault_key, std::vector<Action>& actions) {
  min_menu_width(240);
  if (ImGui::BeginMenu("Nouvelle entrée")) {
    // Closes on a click, since nothing in this menu watches the list for a new action.
    kind_rows(std::nullopt, actions, true);
    ImGui::EndMenu();
  }
  record_ui_element("Nouvelle entrée", UiKind::Menu, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  separator();
  if (ImGui::BeginMenu("Importer des sessions")) {
    if (auto chosen = import_source_menu()) {
      actions.push_back(act::ChooseImportSource{static_cast<std::uint8_t>(*chosen)});
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
  }
  // A row gives its command's action.
  auto command_row = [&](std::string_view text, std::string_view ai_label, Command command, bool enabled = true) {
    // The shortcut text and the action come from the same command, so a row cannot show one
    // command's keys and run another.
    const CommandInfo& info = command_info(command);
    // The command's action is optional: when there is none, a click closes the menu and adds
    // nothing to the list.
    if (menu_item(text, ai_label, enabled, std::nullopt, info.shortcut))
      if (std::optional<Action> a = command_action(command)) actions.push_back(std::move(*a));
  };
  if (ImGui::BeginMenu("Sauvegarde")) {
    min_menu_width(260);
    command_row("Exporter tout (.calvanesse)…", "Exporter tout", Command::ExportAll);
    command_row("Importer une sauvegarde Calvanesse…", "Importer une sauvegarde Calvanesse", Command::ImportAll);
    command_row("Destinations (NAS, cloud)…", "Destinations (NAS, cloud)…", Command::BackupDestinations);
    ImGui::EndMenu();
  }
  record_ui_element("Sauvegarde", UiKind::Menu, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (ImGui::BeginMenu("Transfert entre postes")) {
    min_menu_width(240);
    command_row("Exporter (JSON)…", "Exporter (JSON)…", Command::ExportJson);
    command_row("Importer un export (JSON)…", "Importer un export (JSON)…", Command::ImportJson);
    ImGui::EndMenu();
  }
  record_ui_element("Transfert entre postes", UiKind::Menu, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  separator();
  command_row("Mot de passe maître…", "Mot de passe maître…", Command::MasterPassword);
  // Without a master password the row stays visible but greyed, and cannot be clicked.
  command_row("Verrouiller", "Verrouiller le coffre", Command::LockVault, vault_key);
  separator();
  command_row("Paramètres…", "Paramètres…", Command::OpenSettings);
  command_row("Quitter", "Quitter", Command::Quit);
  // IsItemHovered speaks of the last item drawn, so this must directly follow the "Quitter" row.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Fermer l'application (la croix de la fenêtre peut ne faire que la réduire)");
}

// Offering the entry itself or a folder below it would allow a loop of parents with no way up to
// the root; the present parent is left out because moving there changes nothing. The pointers lead
// into data.entries and hold only while that vector is unchanged.
std::vector<const Entry*> move_targets(const Entry& entry, const Data& data) {
  const std::vector<std::uint64_t> below = subtree_ids(data, entry.id);
  std::vector<std::pair<std::string, const Entry*>> keyed;
  for (const Entry& f : data.entries) {
    // The parent is optional: for an entry at the root the comparison is false, so no folder is
    // dropped on that ground.
    if (f.kind != EntryKind::Folder || f.id == entry.id || entry.parent == f.id) continue;
    if (std::find(below.begin(), below.end(), f.id) != below.end()) continue;
    // Builds each key once instead of in every comparison. A folder "Web" with the path label
    // "Clients" gets "clients/web".
    keyed.emplace_back(fmt::format("{}/{}", to_lower_full(entry_path_label(data, f.id)), to_lower_full(f.name)), &f);
  }
  // Compares the keys alone, as a pair's own order would settle ties by address; equal keys keep
  // their order in the data.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Entry*> out;
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

void show_tree_context_menu(std::vector<Action>& actions, const Entry& e, const Data& data, bool flat) {
  const Palette p = palette();
  // Runs on each frame the menu is drawn, and stands in the list ahead of whatever action a row
  // adds in that frame.
  actions.push_back(act::SelectEntry{e.id});
  min_menu_width(220);
  const bool folder = e.kind == EntryKind::Folder, cred = e.kind == EntryKind::Credential;
  // menu_item draws the row, so the kind test must come before it: when the test fails the row is
  // left out, not greyed. The other conditional rows below rely on the same order.
  if (!folder && !cred && menu_item("Ouvrir dans un onglet", "Ouvrir la session"))
    actions.push_back(act::OpenEntry{e.id});
  if (folder) {
    if (menu_item("Ouvrir toutes les sessions", "Ouvrir toutes les sessions"))
      actions.push_back(act::OpenFolderSessions{e.id});
    if (ImGui::BeginMenu("Nouvelle entrée ici")) {
      kind_rows(e.id, actions, true);
      ImGui::EndMenu();
    }
  }
  separator();
  if (menu_item("Modifier…", "Modifier")) actions.push_back(act::EditEntry{e.id});
  if (!flat) {
    // With siblings 4, 7, 9 and the entry 7, "Monter" places 7 before 4 and "Descendre" places it
    // after 9. The first sibling gets no "Monter", the last no "Descendre", and an only child
    // neither; these tests also keep the iterators inside the vector.
    const std::vector<std::uint64_t> siblings = children_ids(data, e.parent);
    auto at = std::find(siblings.begin(), siblings.end(), e.id);
    if (at != siblings.end()) {
      if (at != siblings.begin() && menu_item("Monter", "Monter"))
        actions.push_back(act::MoveEntry{*(at - 1), e.id, Placement::Before});
      if (at + 1 != siblings.end() && menu_item("Descendre", "Descendre"))
        actions.push_back(act::MoveEntry{*(at + 1), e.id, Placement::After});
    }
  }
  if (ImGui::BeginMenu("Déplacer vers")) {
    min_menu_width(200);
    if (e.parent && menu_item(fmt::format("{}  Racine", glyph_text(glyph::house)), ""))
      actions.push_back(act::MoveEntry{std::nullopt, e.id, Placement::Into});
    const std::vector<const Entry*> targets = move_targets(e, data);
    // An empty list must skip the child window: its height would be 0, which ImGui takes as all
    // the remaining height.
    if (!targets.empty()) {
      // As high as its rows (menu items are one text line each), at most 320 points.
      const float h = std::min(pt(320), targets.size() * ImGui::GetTextLineHeightWithSpacing());
      // The child scrolls once its rows exceed the limit. With lines of 20 points, 10 folders give
      // 200 and 40 give 320 instead of 800.
      ImGui::BeginChild("##cibles", ImVec2(std::max(pt(200), ImGui::GetContentRegionAvail().x), h));
      for (const Entry* f : targets) {
        // Two folders may show the same text, so the ID pushed here keeps their rows apart.
        ImGui::PushID(static_cast<int>(f->id));
        const std::string text = f->parent ? fmt::format("{}  {} › {}", glyph_text(glyph::folder), entry_path_label(data, f->id), f->name)
                                           : fmt::format("{}  {}", glyph_text(glyph::folder), f->name);
        if (menu_item(text, "")) actions.push_back(act::MoveEntry{f->id, e.id, Placement::Into});
        ImGui::PopID();
      }
      ImGui::EndChild();
    }
    ImGui::EndMenu();
  }
  if (folder && menu_item("Trier ce dossier de A à Z", "Trier ce dossier de A à Z"))
    actions.push_back(act::SortAlphabetically{e.id});
  if (!folder && menu_item("Dupliquer", "Dupliquer")) actions.push_back(act::DuplicateEntry{e.id});
  if (menu_item(e.favorite ? "Retirer des favoris" : "Ajouter aux favoris", ""))
    actions.push_back(act::ToggleFavorite{e.id});
  if (probe_kind(e.kind) && menu_item("Tester la connexion", "Tester la connexion"))
    actions.push_back(act::TestConnection{e.id});
  // parse_mac serves as the test here: the row appears only when it accepts the entry's text.
  if (parse_mac(e.mac) && menu_item("Réveiller (Wake-on-LAN)", "Réveiller"))
    actions.push_back(act::WakeOnLan{e.id});
  if (!folder) {
    separator();
    if (menu_item("Copier l'utilisateur", "Copier l'utilisateur")) actions.push_back(act::CopyUsername{e.id});
    if (menu_item("Copier le mot de passe", "Copier le mot de passe")) actions.push_back(act::CopyPassword{e.id});
  }
  if (!cred && menu_item("Attribuer des identifiants…", "Attribuer des identifiants…"))
    actions.push_back(act::AssignCredentials{std::nullopt});
  separator();
  // The empty second label keeps this row out of the recorded elements, while its click works like
  // that of the other rows.
  if (menu_item("Supprimer", "", true, p.danger)) actions.push_back(act::DeleteEntry{e.id});
}

}  // namespace calv
