/*
 * Draws a session's remote folder as a side panel and turns the frame's clicks into calls on the
 * SftpSession or into queued actions. The parts run from top to bottom: header, path field,
 * listing, then one bottom area chosen from three, then a status line. Rows only record what was
 * asked in a RowWish, which is applied once the scroll area is closed. A deletion awaiting its
 * answer and a folder name being typed are kept in the session, and their presence decides which
 * bottom area is drawn.
 */
#include "app/sftp/sftp_panel.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "model/helpers.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/containers.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

constexpr Rgba kFolderColour{226, 169, 59, 255};

std::string g(char32_t c) { return glyph_text(c); }

void tooltip(const Response& r, std::string_view text) {
  if (r.hovered) ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
}

// What the rows asked for this frame, carried out after the scroll area.
struct RowWish {
  // Both wishes hold entry names copied from the rows, so they outlive the row list that produced
  // them. If several rows ask in one frame, the last one wins.
  std::optional<std::string> open_folder;
  std::optional<std::string> download;
};

void header(std::uint64_t sid, SftpSession& s, std::vector<UiElement>& elements, std::vector<Action>& actions) {
  const Palette p = palette();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  label(g(glyph::folder_open), FontFamily::Icons, 15, p.accent);
  ImGui::SameLine();
  semibold_text("Fichiers du serveur", 13.5f, p.text);
  // The row is at least 24 points high, the size given to the icon buttons, so a shorter title
  // does not let the next widget overlap them.
  const float bottom = std::max(ImGui::GetItemRectMax().y, top.y + pt(24));

  // The toolbar, from the right edge leftwards.
  CursorKeeper keep;
  // The row is filled from the right, so the first button drawn is the rightmost: close, then
  // refresh, then parent folder.
  begin_rtl_row(top, ImVec2(top.x + width, bottom), 2);
  Response close = icon_button(g(glyph::x), p.text_weak, 24);
  tooltip(close, "Fermer le panneau");
  register_ui_element(elements, "Fermer les fichiers", close.rect());
  Response refresh = icon_button(g(glyph::arrow_clockwise), p.text_weak, 24);
  tooltip(refresh, "Actualiser");
  register_ui_element(elements, "Actualiser les fichiers", refresh.rect());
  Response parent = icon_button(g(glyph::caret_up), p.text_weak, 24);
  tooltip(parent, "Dossier parent");
  register_ui_element(elements, "Dossier parent", parent.rect());
  end_rtl_row();
  keep.restore();
  // The cursor is placed by hand under the title row, because the buttons were laid out apart from
  // the normal left-to-right flow.
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + ImGui::GetStyle().ItemSpacing.y));

  // Closing is queued for whoever handles the actions, while refresh and parent folder act on the
  // session at once, before the path field and the listing read it.
  if (close.clicked) actions.push_back(act::ToggleSftpPanel{sid});
  if (refresh.clicked) s.refresh();
  if (parent.clicked) s.cd("..");
}

void path_field(SftpSession& s) {
  // Outside an edit the field shows the current folder, so it follows every change of cwd. Once
  // the person types, path_edit takes over.
  std::string text = s.path_edit.value_or(s.cwd);
  Response r = text_field(text, "chemin du dossier", "##sftp_path", kFieldFullWidth);
  tooltip(r, "Tapez un chemin puis Entrée");
  record_ui_element("Chemin distant", UiKind::Field, r.rect());
  // The local text is rebuilt on each frame, so an edit has to be stored in the session or the
  // next frame would show cwd again.
  if (r.changed) s.path_edit = text;
  // True only in the frame where the field loses the keyboard. Enter with a new, non-blank path
  // changes folder; leaving in another way drops the edit. In both cases path_edit is cleared and
  // the field returns to cwd.
  if (ImGui::IsItemDeactivated()) {
    const std::string_view typed = trim_white(text);
    if (ctx_enter_pressed() && !typed.empty() && typed != s.cwd) s.cd(typed);
    s.path_edit.reset();
  }
}

// Draws one row and reports through the references. The two menu flags are only ever set to true
// here, so the caller must pass them in as false.
void file_row(std::size_t index, const SftpEntry& e, bool& menu_download, bool& menu_delete, RowWish& wish) {
  const Palette p = palette();
  const float width = ImGui::GetContentRegionAvail().x;
  // The id is built from the position, so two entries shown with the same text still have distinct
  // ImGui ids.
  const std::string id = fmt::format("##sftp_row{}", index);
  Response r = clickable_item(id.c_str(), ImVec2(width, pt(24)));
  ImDrawList* d = ImGui::GetWindowDrawList();
  if (r.hovered) d->AddRectFilled(r.min, r.max, col(p.hover), pt(4));
  const float mid = (r.min.y + r.max.y) / 2;
  paint_text_centred(d, ImVec2(r.min.x + pt(10), mid), g(e.is_dir ? glyph::folder : glyph::file),
                     sized_font(FontFamily::Icons, 13), col(e.is_dir ? kFolderColour : p.text_weak));
  // Dividing by pt(1) turns the width back into points, the unit in which the character estimate
  // below is made.
  const float row_points = (r.max.x - r.min.x) / pt(1);
  // Allows about 7 points per character and keeps 100 points for the icon and the size: a row of
  // 400 points gives 300 / 7, so 42 characters. The floor of 8 is applied before the cast, because
  // a negative float must not be converted to an unsigned type.
  const auto chars = static_cast<std::size_t>(std::max((row_points - 100) / 7, 8.0f));
  paint_text_left_centred(d, ImVec2(r.min.x + pt(24), mid), truncate_with_ellipsis(e.name, chars),
                          sized_font(FontFamily::Proportional, 13), col(p.text));
  if (!e.is_dir) {
    const std::string size = format_sftp_size(e.size);
    const SizedFont f = sized_font(FontFamily::Proportional, 11.5f);
    const ImVec2 m = measure_text(size, f);
    // The measured width places the size so that it ends 6 points before the right edge, whatever
    // its length.
    paint_text(d, ImVec2(r.max.x - pt(6) - m.x, mid - m.y / 2), size, f, col(p.text_weak));
  }
  record_ui_element(e.name, UiKind::File, r.rect());
  tooltip(r, e.is_dir ? fmt::format("{} — ouvrir (clic)", e.name)
                      : fmt::format("{} — double-clic pour télécharger", e.name));
  // A folder opens on one click, a file needs a double click. The double click is asked of the
  // pointer button, not of the row, so the hover test is what ties it to this row.
  if (e.is_dir && r.clicked) wish.open_folder = e.name;
  if (!e.is_dir && r.hovered && ctx_double_clicked(PointerButton::Primary)) wish.download = e.name;

  if (ImGui::BeginPopupContextItem(id.c_str())) {
    const std::string dl_text = fmt::format("{}  Télécharger", g(glyph::download_simple));
    if (ctx_clicked(ImGui::Selectable(dl_text.c_str()))) menu_download = true;
    record_ui_element("Télécharger", UiKind::Menu, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    const std::string rm_text = fmt::format("{}  Supprimer…", g(glyph::trash));
    if (ctx_clicked(ImGui::Selectable(rm_text.c_str()))) menu_delete = true;
    record_ui_element("Supprimer…", UiKind::Menu, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    if (menu_download || menu_delete) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

RowWish listing(std::uint64_t sid, SftpSession& s) {
  RowWish wish;
  const float avail = ImGui::GetContentRegionAvail().y;
  // Keeps 96 points under the list for the bottom area and the status line, but never goes under
  // 60: with 500 points available the list gets 404, with 120 it gets 60.
  const float h = std::max(avail - pt(96), pt(60));
  const std::string id = fmt::format("##sftp_list{}", sid);
  ImGui::BeginChild(id.c_str(), ImVec2(0, h), false);
  const std::vector<SftpEntry> rows = s.listing;  // a row's menu may change the session
  // Without a connection an empty list says nothing about the folder, so the text is shown only
  // when connected.
  if (rows.empty() && s.connected) label("Dossier vide", FontFamily::Proportional, 13, palette().text_weak);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    bool download = false, remove = false;
    file_row(i, rows[i], download, remove, wish);
    if (download) wish.download = rows[i].name;
    // Nothing is deleted yet: the name is only noted, and delete_dialog asks for confirmation
    // further down in the same frame.
    if (remove) s.pending_delete = rows[i].name;
  }
  // ImGui requires EndChild after BeginChild whatever BeginChild returned, so no path may leave
  // before it.
  ImGui::EndChild();
  return wish;
}

void download(SftpSession& s, const std::string& name, const SftpPanelEnv& env) {
  // Calling an empty std::function throws, hence the test; without one the folder comes from the
  // XDG user directories.
  const std::string folder = env.downloads_dir ? env.downloads_dir() : xdg_user_dir("DOWNLOAD");
  s.download(name, folder);
}

// Requires pending_delete to hold a name. The question stays up from frame to frame until one of
// the two buttons clears it.
void delete_dialog(SftpSession& s, std::vector<UiElement>& elements) {
  const Palette p = palette();
  // A copy, so the name remains valid through the removal and the reset below.
  const std::string name = *s.pending_delete;
  label(fmt::format("Supprimer « {} » ?", truncate_with_ellipsis(name, 24)), FontFamily::Proportional, 13, p.danger);
  Response yes = destructive_button("Supprimer");
  register_ui_element(elements, "Confirmer la suppression", yes.rect());
  ImGui::SameLine();
  Response no = secondary_button("Annuler");
  if (yes.clicked) {
    s.remove_listed(name);
    s.pending_delete.reset();
  } else if (no.clicked) {
    s.pending_delete.reset();
  }
}

void mkdir_dialog(SftpSession& s) {
  // Requires new_folder_name to hold a value. The text is moved out for editing, so the end of the
  // function must either put it back or reset the optional.
  std::string name = std::move(*s.new_folder_name);
  Response field = text_field(name, "Nom du dossier", "##sftp_mkdir", 150);
  record_ui_element("Nom du nouveau dossier", UiKind::Field, field.rect());
  // These queries concern the last ImGui item, so they must be read before the buttons are drawn.
  const bool focused = ImGui::IsItemFocused() || ImGui::IsItemActive();
  const bool lost = ImGui::IsItemDeactivated();
  // Focus is requested while the name is empty, so a newly opened dialog can be typed into at
  // once. The frame where the field loses focus is left out.
  if (name.empty() && !focused && !lost) focus_field_here(-1);
  ImGui::SameLine();
  Response create = primary_button("Créer");
  ImGui::SameLine();
  Response cancel = secondary_button("Annuler");
  bool closed = false;
  // ImGui deactivates a single-line field when Enter is pressed, so the frame of the loss has to
  // count as well as the focused state.
  if (create.clicked || (ctx_enter_pressed() && (focused || lost))) {
    // A name made only of white space creates nothing and leaves the dialog open.
    if (!trim_white(name).empty()) {
      s.make_folder(name);
      closed = true;
    }
  } else if (cancel.clicked) {
    closed = true;
  }
  if (!closed) s.new_folder_name = std::move(name);
  else s.new_folder_name.reset();
}

void toolbar(std::uint64_t sid, SftpSession& s, std::vector<UiElement>& elements, std::vector<Action>& actions) {
  const Palette p = palette();
  Response up = button(fmt::format("{}  Envoyer…", g(glyph::upload_simple)), p.card, p.text, p.border, s.connected);
  tooltip(up, "Envoyer des fichiers de ce poste dans ce dossier");
  // Upload and new folder are listed as interface elements only while connected, in step with the
  // enabled state of their buttons.
  if (s.connected) register_ui_element(elements, "Envoyer des fichiers", up.rect());
  ImGui::SameLine();
  Response mk = button(fmt::format("{}  Dossier", g(glyph::folder_plus)), p.card, p.text, p.border, s.connected);
  if (s.connected) register_ui_element(elements, "Nouveau dossier distant", mk.rect());
  ImGui::SameLine();
  Response got = button(fmt::format("{}  Reçus", g(glyph::folder)), p.card, p.text, p.border, true);
  tooltip(got, "Ouvrir le dossier Téléchargements, où arrivent les fichiers");
  if (up.clicked && s.connected) actions.push_back(act::UploadToSftp{sid});
  // An empty string is enough: it is the presence of a value, not its content, that replaces this
  // toolbar by mkdir_dialog from the next frame on.
  if (mk.clicked && s.connected) s.new_folder_name = std::string();
  if (got.clicked) actions.push_back(act::OpenDownloads{});
}

}  // namespace

// At one unit per point, a pane 1000 wide gives a panel of 400; 600 gives 240, raised to 300; 1200
// gives 480, lowered to 420. At two units per point, the pane must be wider than 1120 units.
std::optional<Rect> sftp_panel_rect(Rect pane, float units_per_point) {
  const float width = pane.right - pane.left;
  if (width <= 560 * units_per_point) return std::nullopt;
  const float w = std::clamp(0.4f * width, 300 * units_per_point, 420 * units_per_point);
  return Rect{pane.right - w, pane.top, pane.right, pane.bottom};
}

void sftp_panel(Rect rect, std::uint64_t sid, SftpSession& s, std::vector<UiElement>& elements,
                std::vector<Action>& actions, const SftpPanelEnv& env) {
  const Palette p = palette();
  ImDrawList* d = ImGui::GetWindowDrawList();
  d->AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), col(p.bg));
  d->AddLine(ImVec2(rect.left + 0.5f, rect.top), ImVec2(rect.left + 0.5f, rect.bottom), col(p.border), 1);

  const ImVec2 inner_min(rect.left + pt(10), rect.top + pt(8));
  // Kept at 1 or more because ImGui reads a zero or negative child size as relative to the space
  // left, not as a size.
  const ImVec2 inner_size(std::max(rect.right - rect.left - pt(20), 1.0f), std::max(rect.bottom - rect.top - pt(16), 1.0f));
  ImGui::SetCursorScreenPos(inner_min);
  const std::string id = fmt::format("##sftp_panel{}", sid);
  ImGui::BeginChild(id.c_str(), inner_size, false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  push_region_width(inner_size.x);

  header(sid, s, elements, actions);
  path_field(s);
  ImGui::Dummy(ImVec2(0, pt(4)));
  RowWish wish = listing(sid, s);
  if (wish.open_folder) s.cd(*wish.open_folder);
  if (wish.download) download(s, *wish.download, env);
  ImGui::Dummy(ImVec2(0, pt(4)));

  // The bottom area shows one thing at a time and the deletion comes first. A folder name being
  // typed meanwhile stays in the session and comes back once the question is answered.
  if (s.pending_delete) {
    delete_dialog(s, elements);
  } else if (s.new_folder_name) {
    mkdir_dialog(s);
  } else {
    toolbar(sid, s, elements, actions);
  }

  // A status message takes the place of the busy mark, so "…" appears only when there is no
  // message.
  if (s.status) {
    label(*s.status, FontFamily::Proportional, 11.5f, s.status_is_error ? p.danger : p.text_weak, true);
  } else if (s.busy()) {
    label("…", FontFamily::Proportional, 11.5f, p.text_weak);
  }

  pop_region_width();
  ImGui::EndChild();
}

}  // namespace calv
