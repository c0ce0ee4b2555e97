/*
 * Shows the recordings dialog, either as the list or, once the state holds a player, as that
 * player. User choices such as opening a file, going back or closing come back in the answer, and
 * the caller carries them out; the player's own controls act on it directly. A player frame
 * advances the clock, paints the terminal or picture for the new position, then handles the
 * controls, whose effect is painted on the following frame. One named texture holds the current
 * picture and is replaced when the position reaches another.
 */
#include "app/records/records_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "session/term_view/term_paint.hpp"
#include "session/term_view/term_view.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/dialog_buttons.hpp"
#include "ui/dialog_frame.hpp"
#include "ui/frame_images.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

namespace {

// The single name under which pictures are loaded, found and removed, so each new picture takes
// the place of the last.
constexpr std::string_view kTexture = "rec_frame";

std::string local_minutes(std::int64_t ns) {
  const std::time_t t = static_cast<std::time_t>(ns / 1'000'000'000);
  // localtime_r fills a local struct instead of shared storage. Its months count from 0 and its
  // years from 1900, hence the additions below.
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                     tm.tm_min);
}

void show_list(const RecordsDialogState& state, RecordsAnswer& answer, std::vector<UiElement>& elements) {
  const Palette p = palette();
  if (state.record_rows.empty()) {
    icon_note(glyph_text(glyph::info), p.text_weak,
              "Aucun enregistrement. Activez-les dans Paramètres › Sécurité › Enregistrement des sessions "
              "(toujours actifs pour les entrées sensibles).");
  }
  // Grows with the rows up to a limit: 3 rows give 116 points, 13 would give 476 and are held to
  // 460, after which the region scrolls.
  ImGui::BeginChild("records_list", ImVec2(region_width(), std::min(pt(460), pt(36) * static_cast<float>(state.record_rows.size()) + pt(8))),
                    false);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, pt(9, 4));
  // EndTable may be called just when BeginTable returned true, so it sits inside this block, while
  // EndChild below is unconditional.
  if (!state.record_rows.empty() &&
      ImGui::BeginTable("records_grid", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("date", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("type", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("nom", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("taille", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthFixed);
    for (std::size_t i = 0; i < state.record_rows.size(); ++i) {
      const RecordingItem& item = state.record_rows[i];
      // The buttons repeat the same two words on every row; the index keeps their ImGui ids apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(to_imvec4(p.text_weak), "%s", local_minutes(item.modified_ns).c_str());
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(item.category.data(), item.category.data() + item.category.size());
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(item.label.c_str());
      // Takes the rectangle of the label just drawn, so it has to stay directly below it.
      record_ui_element(item.label, UiKind::Result, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(to_imvec4(p.text_weak), "%s", recording_size_text(item.size).c_str());
      ImGui::TableNextColumn();
      // Compares the categories set by scan_recordings, so the texts must match there and here.
      // Videos and text logs get "Ouvrir"; both words return the path in the same field.
      const bool play = item.category == "Terminal" || item.category == "Images";
      const std::string_view word = play ? "Lire" : "Ouvrir";
      const Response b = secondary_button(word);
      // The same button under the file's name, so that one row can be told from the others.
      register_ui_element(elements, fmt::format("{} : {}", word, item.path.filename().string()), b.rect());
      if (b.clicked) answer.open = item.path;
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
}

// Fits the columns to the width by shrinking the font; the height is not fitted, so rows beyond
// the bottom are clipped.
void paint_terminal(RecordPlayer& player, ImVec2 min, ImVec2 size) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y), col(term_colors::background), pt(2));
  const VtScreen& screen = player.screen;
  const TermMetrics base = term_metrics(pt(14));
  float px = pt(14);
  // The 16 points are the 8-point margins on both sides. With one pixel per point, a width of 656
  // leaves 640; 160 columns of 8 pixels need 1280, so the font drops from 14 to 7.
  const float fit = pt(14) * (size.x - pt(16)) / (static_cast<float>(screen.cols) * base.cell_w);
  // Shrinks but does not enlarge, and stays at 1 pixel or more however narrow the area.
  if (fit < px) px = std::max(1.0f, fit);
  // Cell sizes are measured again at the reduced size, since the base metrics belong to the
  // 14-point font.
  const TermMetrics m = px == pt(14) ? base : term_metrics(px);
  ImGui::PushClipRect(min, ImVec2(min.x + size.x, min.y + size.y), true);
  paint_term_rows(dl, screen, m.font, screen.cols, screen.rows, 0, ImVec2(min.x + pt(8), min.y + pt(6)), m.cell_w,
                  m.cell_h, std::nullopt);
  ImGui::PopClipRect();
}

// Keeps shown_image, has_texture and the picture's size in step with the texture, so decoding and
// upload happen when the wanted picture changes and not on every frame.
void paint_picture(RecordPlayer& player, ShellFrame& frame, ImVec2 min, ImVec2 size) {
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(min, ImVec2(min.x + size.x, min.y + size.y), IM_COL32(0, 0, 0, 255), pt(2));
  const std::optional<std::size_t> want = image_for_position(player.events, player.position);
  if (!want) {
    if (player.has_texture) frame.textures().remove(kTexture);
    player.shown_image.reset();
    player.has_texture = false;
    return;
  }
  if (player.shown_image != want) {
    // Set before decoding, so a picture that fails to decode is not tried again on each frame; the
    // black background stays until another one is wanted.
    player.shown_image = want;
    if (auto img = decode_picture(player.events[*want].data)) {
      const TextureHandle t = ctx_load_texture(frame, kTexture, *img);
      player.has_texture = static_cast<bool>(t);
      player.picture_w = t.size.x;
      player.picture_h = t.size.y;
    } else {
      // Removes the previous picture, which would otherwise remain under the name although it
      // belongs to another position.
      if (player.has_texture) frame.textures().remove(kTexture);
      player.has_texture = false;
    }
  }
  const std::uintptr_t id = player.has_texture ? frame.textures().find(kTexture) : 0;
  if (!id || player.picture_w <= 0 || player.picture_h <= 0) return;
  const Vec2 picture_size{player.picture_w, player.picture_h};
  const float inner_w = size.x - pt(8), inner_h = size.y - pt(8);
  // The tighter side decides, and 1 forbids enlarging. A 1920 x 1080 picture in a 960 x 720 space
  // has ratios 0.5 and 0.67, so it is drawn at 960 x 540.
  const float scale = std::min({inner_w / picture_size.x, inner_h / picture_size.y, 1.0f});
  const ImVec2 shown(picture_size.x * scale, picture_size.y * scale);
  const ImVec2 at(min.x + (size.x - shown.x) / 2, min.y + (size.y - shown.y) / 2);
  dl.AddImage(reinterpret_cast<ImTextureID>(id), at, ImVec2(at.x + shown.x, at.y + shown.y));
}

}  // namespace

void show_record_player(RecordPlayer& player, ShellFrame& frame, Clock::Mono now, std::vector<UiElement>& elements) {
  (void)elements;
  // Runs before painting so that this frame shows the new position. Once playback stops, no
  // further repaint is requested here.
  if (advance_player(player, now)) frame.request_repaint_within(std::chrono::milliseconds(50));
  const float screen_h = ImGui::GetIO().DisplaySize.y;
  // Leaves 300 points for the rest of the dialog: a 1000-point screen gives a height of 700, and a
  // 500-point one gets the minimum of 240.
  const ImVec2 size(region_width(), std::clamp(screen_h - pt(300), pt(240), pt(720)));
  const float row_left = ImGui::GetCursorScreenPos().x;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  if (player.terminal()) {
    // Called on every frame, but with an unchanged position it finds no new event to feed.
    replay_terminal(player);
    paint_terminal(player, min, size);
  } else {
    paint_picture(player, frame, min, size);
  }
  // Painting through the draw list does not move the layout cursor; this reserves the area so the
  // controls land below it.
  ImGui::Dummy(size);
  record_ui_element("Lecture", UiKind::Zone, to_rect(min, ImVec2(min.x + size.x, min.y + size.y)));
  ImGui::Dummy(pt(1, 8));

  // Controls, left to right.
  if (secondary_button(player.playing ? "Pause" : "Lire").clicked) toggle_playing(player);
  // Stepping applies to pictures, so a terminal recording goes without these two buttons.
  if (!player.terminal()) {
    ImGui::SameLine();
    const Response prev = secondary_button("◀");
    if (prev.hovered) ImGui::SetTooltip("Image précédente");
    if (prev.clicked) previous_image(player);
    ImGui::SameLine();
    const Response next = secondary_button("▶");
    if (next.hovered) ImGui::SetTooltip("Image suivante");
    if (next.clicked) next_image(player);
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(pt(80));
  const std::string closed = speed_text(player.speed);
  const bool open = ImGui::BeginCombo("##vitesse", closed.c_str());
  record_ui_element("Vitesse", UiKind::Choice, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  if (open) {
    for (const float s : kPlayerSpeeds) {
      const std::string text = speed_text(s);
      // Exact float comparison works because the player's speed starts at 1 and is set here from
      // the same table.
      if (ImGui::Selectable(text.c_str(), s == player.speed)) player.speed = s;
      record_ui_element(text, UiKind::Button, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  const std::string where = fmt::format("{} / {}", play_time_text(player.position), play_time_text(player.duration()));
  ImGui::TextUnformatted(where.c_str());
  record_ui_element(where, UiKind::Result, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  ImGui::SameLine();
  // Takes what is left of the row up to the picture's right edge, less 20 points, but at least 100
  // points.
  ImGui::SetNextItemWidth(std::max(pt(100), row_left + size.x - ImGui::GetCursorScreenPos().x - pt(20)));
  // The slider edits this copy through a pointer, and its U64 type requires value and bounds to be
  // 64-bit unsigned.
  std::uint64_t pos = player.position;
  // At least 1, so that a recording of zero duration still gives the slider a range.
  const std::uint64_t lo = 0, hi = std::max<std::uint64_t>(1, player.duration());
  // Moving the slider leaves the playing flag alone. A move backwards is noticed by
  // replay_terminal on the next frame, which rebuilds the screen.
  if (ImGui::SliderScalar("##position", ImGuiDataType_U64, &pos, &lo, &hi, "", ImGuiSliderFlags_AlwaysClamp))
    player.position = pos;
  record_ui_element("Position", UiKind::Setting, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
}

RecordsAnswer show_records_dialog(RecordsDialogState& state, std::uint32_t keep_days, ShellFrame& frame,
                                  Clock::Mono now, std::vector<UiElement>& elements) {
  const Palette p = palette();
  const std::string glyph = glyph_text(glyph::clock_counter_clockwise);
  const bool playing = state.record_player.has_value();
  const std::string subtitle = playing ? state.record_player->title
                                       : fmt::format("{} fichier(s) · conservés {} jours", state.record_rows.size(),
                                                     keep_days);
  // Dividing by the pixels in one point turns the width into points: 1920 pixels at 1.5 pixels per
  // point are 1280.
  const float screen_w = ImGui::GetIO().DisplaySize.x / pt(1);
  // The list and the player use separate dialog names, chosen from the state as it was at the
  // start of the frame.
  const DialogRequest request{playing ? "records_play" : "records", glyph, p.accent, records_dialog_width(screen_w),
                              "Enregistrements des sessions", subtitle, false};
  RecordsAnswer answer;
  const bool frame_closed = dialog_frame(request, [&] {
    if (state.records_notice) icon_note(glyph_text(glyph::warning), p.danger, *state.records_notice);
    if (state.record_player) {
      show_record_player(*state.record_player, frame, now, elements);
      const std::vector<DialogButton> row = rows::records(true);
      const std::optional<std::size_t> clicked = dialog_buttons(row, elements);
      // The numbers are positions in the row built by rows::records, so they depend on its order.
      // With no click the optional is empty and equals neither.
      if (clicked == 0u) answer.close = true;
      if (clicked == 1u) answer.back = true;
    } else {
      show_list(state, answer, elements);
      const std::vector<DialogButton> row = rows::records(false);
      const std::optional<std::size_t> clicked = dialog_buttons(row, elements);
      if (clicked == 0u) answer.close = true;
      if (clicked == 1u) answer.open_folder = true;
    }
  });
  // Merges the two ways to close: the button in the row and the frame's own result.
  answer.close = answer.close || frame_closed;
  return answer;
}

}  // namespace calv
