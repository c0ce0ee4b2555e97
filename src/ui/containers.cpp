/*
 * Lays out ribbon groups, settings cards and rows, segmented choices and grids of equal tiles, and
 * holds the label tables for the ribbon, the settings and two of the choices. settings_section and
 * setting_row run the caller's callback first, measure what it drew, then return to their starting
 * point and reserve the whole area with one Dummy, so ImGui's layout sees a single item. A card
 * narrows the width that region_width() reports, and the rows inside divide that width between
 * label and control. While a control is drawn, its row is published through current_setting_row(),
 * which tells the row afterwards whether the control recorded itself.
 */
#include "ui/containers.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <imgui_internal.h>

#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"
#include "ui/widgets.hpp"

namespace calv {

// The contents must run before the caption is placed, because the caption is centred on the width
// they filled. With no contents the width counts as 0 and the caption starts 2 points below the
// group's top.
void ribbon_group(std::string_view title, const DrawFn& contents) {
  Palette p = palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, pt(2, 0));
  begin_ltr_row(top, 2);
  contents();
  RtlRowResult row = end_ltr_row();
  float width = row.any ? row.max.x - top.x : 0;
  float bottom = row.any ? row.max.y : top.y;
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom + pt(2)));
  ImVec2 strip = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(std::max(width, 1.0f), pt(14)));
  paint_text_centred(dl, ImVec2(strip.x + width / 2, strip.y + pt(7)), title,
                     sized_font(FontFamily::Proportional, 11), col(p.text_weak));
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  // Read straight after EndGroup, so the rectangle spans buttons and caption; the separator takes
  // its height from it.
  ImVec2 gmin = ImGui::GetItemRectMin(), gmax = ImGui::GetItemRectMax();
  ImGui::SameLine(0, 0);
  ImGui::Dummy(ImVec2(pt(6), 1));
  ImGui::SameLine(0, 0);
  float x = ImGui::GetCursorScreenPos().x;
  dl->AddLine(ImVec2(x, gmin.y + pt(6)), ImVec2(x, gmax.y - pt(4)), col(p.border), pt(1));
  ImGui::Dummy(ImVec2(pt(8), 1));
  // Staying on the same line is what puts the next group to the right of this one.
  ImGui::SameLine(0, 0);
}

void settings_section(std::string_view title, const DrawFn& page) {
  Palette p = palette();
  ImGui::Dummy(ImVec2(0, pt(6)));
  semibold_text(title, 13, p.text_weak);
  ImGui::Dummy(ImVec2(0, pt(2)));
  const float width = region_width();
  ImVec2 start = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The card's background needs a height known only after the page has run, yet must lie beneath
  // it. The page therefore paints in channel 1, the background later goes into channel 0, and the
  // merge puts 0 first. ImGui does not support nested splits on one draw list, so a page must not
  // split this one again.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + pt(16), start.y + pt(4)));
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  push_region_width(std::max(0.0f, width - pt(32)));
  page();
  pop_region_width();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  // The group's bottom plus 4 points of padding; the inner max gives a page that drew nothing a
  // card 8 points high.
  float bottom = std::max(ImGui::GetItemRectMax().y, start.y + pt(4)) + pt(4);
  dl->ChannelsSetCurrent(0);
  ImVec2 end(start.x + width, bottom);
  dl->AddRectFilled(start, end, col(p.card), pt(10));
  dl->AddRect(start, end, col(p.border), pt(10), 0, pt(1));
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, bottom - start.y));
  ImGui::Dummy(ImVec2(0, pt(10)));
}

// The 120 points for controls win over the 200-point minimum. At one unit per point, 600 gives
// 360, 300 gives 180 (0.6 is raised to 200, then cut to 300 - 120) and 250 gives 130. Below 120
// the result is negative, so setting_row wraps its text at 1 or more.
float setting_row_label_width(float width) {
  return std::min(std::max(0.6f * width, pt(200)), width - pt(120));
}

void setting_row(std::string_view label, std::string_view description, const DrawFn& control) {
  Palette p = palette();
  const float w = region_width();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float l = setting_row_label_width(w);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  SizedFont lf = sized_font(FontFamily::Proportional, 14);
  SizedFont df = sized_font(FontFamily::Proportional, 12);
  const float wrap = std::max(l, 1.0f);
  ImVec2 ls = measure_text(label, lf, wrap);
  float y = origin.y + pt(11) + pt(2);
  paint_text(dl, ImVec2(origin.x, y), label, lf, col(p.text), wrap);
  y += ls.y;
  if (!description.empty()) {
    y += pt(2);
    paint_text(dl, ImVec2(origin.x, y), description, df, col(p.text_weak), wrap);
    y += measure_text(description, df, wrap).y;
  }
  y += pt(2) + pt(11);
  const float h = y - origin.y;
  // A label 17 units high without description needs 11 + 2 + 17 + 2 + 11 = 43 at one unit per
  // point, so the 46-point minimum applies; a wrapped label or a description can push the row
  // beyond it.
  const float row_h = std::max(h, pt(46));
  // Controls from right to left, centred in the row's height.
  begin_rtl_row(ImVec2(origin.x + l + pt(12), origin.y), ImVec2(origin.x + w, origin.y + row_h), 8);
  CurrentSettingRow& row = current_setting_row();
  // Set before control() runs, so that a control which records itself can find the row's label and
  // mark the row as registered.
  row = CurrentSettingRow{std::string(label), false};
  // Controls of different rows (two browse buttons, two fields with the same hint) keep
  // distinct ids.
  ImGui::PushID(label.data(), label.data() + label.size());
  control();
  ImGui::PopID();
  // Must be read before the next line resets the shared row; the reset keeps a control drawn
  // outside a row from picking up this label.
  const bool registered = current_setting_row().registered;
  current_setting_row() = CurrentSettingRow{};
  RtlRowResult ctrl = end_rtl_row();
  if (!registered) {
    // The row is recorded at the controls' own rectangle, or at the whole control region if
    // nothing was drawn.
    Rect r = ctrl.any ? to_rect(ctrl.min, ctrl.max)
                      : Rect{origin.x + l + pt(12), origin.y, origin.x + w, origin.y + row_h};
    record_ui_element(label, UiKind::Setting, r);
  }
  // Controls taller than the row extend the reserved area, so the next row starts below them.
  float bottom = std::max(origin.y + row_h, ctrl.any ? ctrl.max.y : 0.0f);
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(std::max(w, 1.0f), bottom - origin.y));
}

ImVec2 semibold_text(std::string_view text, float size_points, Rgba colour) {
  return calv::label(text, FontFamily::Semibold, size_points, colour);
}

float ctx_layout_text(std::string_view text, FontFamily family, float size_points) {
  return measure_text(text, sized_font(family, size_points)).x;
}

std::optional<std::size_t> segmented_choice_index(std::optional<std::size_t> selected,
                                                  std::span<const std::string_view> labels) {
  Palette p = palette();
  const bool dark = theme_is_dark();
  std::vector<float> widths;
  float total = 0;
  for (auto l : labels) {
    // Measured in the regular font even for the selected label, which is painted semibold, so
    // segments keep their places when the selection moves. At one unit per point, texts 50 and 60
    // wide give segments of 74 and 84 in a track of 158 + 6 = 164.
    widths.push_back(ctx_layout_text(l, FontFamily::Proportional, 13) + pt(24));
    total += widths.back();
  }
  Response track = hover_item("##seg_track", ImVec2(total + pt(6), pt(30)));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(track.min, track.max, col(dark ? rgb_hex(0x14171c) : rgb_hex(0xe8ebf0)), pt(8));
  dl->AddRect(track.min, track.max, col(p.border), pt(8), 0, pt(1));
  // Taken after the track item and restored at the end, so the segment buttons laid over the track
  // do not shift what follows.
  CursorKeeper keep;
  std::optional<std::size_t> result;
  float x = track.min.x + pt(3);
  // This id and the track's are the same for each choice; the id that setting_row pushes from its
  // label keeps choices of different rows apart.
  ImGui::PushID("seg");
  for (std::size_t i = 0; i < labels.size(); ++i) {
    ImVec2 a(x, track.min.y + pt(3)), b(x + widths[i], track.max.y - pt(3));
    x += widths[i];
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(labels[i].data(), labels[i].data() + labels[i].size());
    bool pressed = ImGui::InvisibleButton("##s", ImVec2(b.x - a.x, b.y - a.y));
    bool hovered = ImGui::IsItemHovered();
    bool clicked = ctx_clicked(pressed);
    ImGui::PopID();
    record_ui_element(labels[i], UiKind::Choice, to_rect(a, b));
    // With no selection no segment is highlighted, and a click on any of them is reported.
    const bool is_sel = selected && *selected == i;
    SizedFont f = sized_font(is_sel ? FontFamily::Semibold : FontFamily::Proportional, 13);
    if (is_sel) {
      dl->AddRectFilled(a, b, col(dark ? p.hover : Rgba{255, 255, 255, 255}), pt(6));
    } else if (hovered) {
      dl->AddRectFilled(a, b, col(scaled(premultiply(p.hover), 0.6f)), pt(6));
    }
    paint_text_centred(dl, ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2), labels[i], f,
                       col(is_sel ? p.text : p.text_weak));
    // A click on the current segment reports nothing, so callers see changes only.
    if (clicked && !is_sel) result = i;
  }
  ImGui::PopID();
  keep.restore();
  return result;
}

namespace {

constexpr std::string_view kHome[] = {"Nouveau", "Session", "Entrée", "Identifiants", "Diagnostic"};
constexpr std::string_view kView[] = {"Disposition", "Plein écran", "Interface", "Thème", "Arborescence", "Fenêtres"};
constexpr std::string_view kTools[] = {"Sécurité", "Données", "Automatisation", "Application"};
constexpr std::string_view kHelp[] = {"Aide"};
// The spans here point into the constant arrays above, which live as long as the program, so the
// views returned by the accessors below stay valid.
constexpr RibbonTab kTabs[] = {{"Accueil", kHome}, {"Affichage", kView}, {"Outils", kTools}, {"Aide", kHelp}};

constexpr std::string_view kLook[] = {"Thème", "Tailles"};
constexpr std::string_view kIface[] = {"Fenêtre principale", "Sessions"};
constexpr std::string_view kRdp[] = {"Redirections", "Sécurité", "Client"};
constexpr std::string_view kTerm[] = {"SSH", "Journal des sessions", "Assistance RustDesk", "VNC", "Pages web"};
constexpr std::string_view kCreds[] = {"Identifiants", "Coffres externes"};
constexpr std::string_view kSec[] = {"Coffre", "Mots de passe", "Pilotage par IA", "Enregistrement des sessions", "Journaux et traçabilité"};
constexpr std::string_view kData[] = {"Export et import complets", "Sauvegardes externes (NAS, cloud…)", "Fichier de données", "Sauvegardes automatiques", "Import et export", "Réseau"};
constexpr SettingsCategorySections kCategories[] = {
    {"Apparence", kLook}, {"Interface", kIface}, {"Bureau à distance", kRdp},
    {"Terminal, VNC et Web", kTerm}, {"Identifiants", kCreds}, {"Sécurité", kSec},
    {"Données et réseau", kData}};

// Each number is the value that segmented_choice compares and stores; the text is its label.
constexpr std::pair<std::uint8_t, std::string_view> kBar[] = {{0, "Normale"}, {1, "Compacte"}, {2, "Masquée"}};
constexpr std::pair<std::uint8_t, std::string_view> kDisplay[] = {
    {0, "Suit la fenêtre"}, {1, "Mise à l'échelle"}, {2, "Résolution fixe"}};

}  // namespace

std::span<const RibbonTab> ribbon_tabs() { return kTabs; }
std::span<const SettingsCategorySections> settings_categories() { return kCategories; }
std::span<const std::pair<std::uint8_t, std::string_view>> session_bar_mode_options() { return kBar; }
std::span<const std::pair<std::uint8_t, std::string_view>> rdp_display_size_options() { return kDisplay; }

// right_ and x_ are computed from left_, which works because the class declares left_ before them
// and members are initialised in declaration order.
TileFlow::TileFlow(ImVec2 tile, float gap)
    : tile_(tile),
      gap_(gap),
      left_(ImGui::GetCursorScreenPos().x),
      right_(left_ + ImGui::GetContentRegionAvail().x),
      x_(left_),
      y_(ImGui::GetCursorScreenPos().y) {}

ImVec2 TileFlow::next() {
  // The first tile never wraps, so one wider than the region does not leave an empty row above it.
  // In a region 300 wide with tiles of 140 and a gap of 10, tiles start at 0 and 150; the third
  // would end at 440 and opens a new row.
  if (any_ && x_ + tile_.x > right_) {
    x_ = left_;
    y_ += tile_.y + gap_;
  }
  any_ = true;
  const ImVec2 at(x_, y_);
  x_ += tile_.x + gap_;
  return at;
}

void TileFlow::finish() {
  if (!any_) return;
  // next() wraps only when another tile is asked for, so y_ is still the top of the last filled
  // row, even if that row is full.
  ImGui::SetCursorScreenPos(ImVec2(left_, y_));
  ImGui::Dummy(ImVec2(right_ - left_, tile_.y));
}

}  // namespace calv
