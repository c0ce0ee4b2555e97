#include "ui/widgets.hpp"

#include "shell/frame_repaint.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "base/utf8.hpp"
#include "ui/import_sources.hpp"
#include "theme/icon_font.hpp"
#include "theme/palette.hpp"
#include "ui/input_queries.hpp"
#include "ui/ui_elements.hpp"
#include "ui/widget_context.hpp"

namespace calv {

namespace {

Premul pm(Rgba c) { return premultiply(c); }
std::string id_of(std::string_view a, std::string_view b = {}) {
  return fmt::format("{}##{}", a, b);
}
void hand_cursor() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }
ImDrawList* dl() { return ImGui::GetWindowDrawList(); }
ImVec2 centre(const ItemState& s) { return ImVec2((s.min.x + s.max.x) / 2, (s.min.y + s.max.y) / 2); }

}  // namespace

CurrentSettingRow& current_setting_row() { return widget_context().setting_row; }

Response button(std::string_view label, Rgba fill, Rgba text, std::optional<Rgba> outline,
                bool enabled) {
  SizedFont f = sized_font(FontFamily::Semibold, 13.5f);
  ImVec2 ts = measure_text(label, f);
  ImVec2 size(std::max(ts.x + pt(32), pt(92)), pt(34));
  std::string id = id_of("btn", label);
  Response r = enabled ? clickable_item(id.c_str(), size) : hover_item(id.c_str(), size);
  Premul p;
  if (!enabled) {
    p = scaled(pm(fill), 0.5f);
  } else {
    Premul base = pm(fill);
    if (r.hovered) base = outline ? pm(palette().hover) : scaled(pm(fill), 1.12f);
    p = r.held ? scaled(base, 0.9f) : base;
    if (r.hovered) hand_cursor();
  }
  dl()->AddRectFilled(r.min, r.max, col(p), pt(8));
  if (outline) dl()->AddRect(r.min, r.max, col(*outline), pt(8), 0, pt(1));
  Premul tc = enabled ? pm(text) : scaled(pm(text), 0.6f);
  paint_text_centred(dl(), centre(r), label, f, col(tc));
  if (enabled) record_ui_element(label, UiKind::Button, r.rect());
  return r;
}

Response primary_button(std::string_view label, bool enabled) {
  return button(label, palette().accent, Rgba{255, 255, 255, 255}, std::nullopt, enabled);
}
Response secondary_button(std::string_view label, bool enabled) {
  Palette p = palette();
  return button(label, p.card, p.text, p.border, enabled);
}
Response destructive_button(std::string_view label, bool enabled) {
  return button(label, palette().danger, Rgba{255, 255, 255, 255}, std::nullopt, enabled);
}

Response filled_action_button(std::string_view glyph, std::string_view label, Rgba fill,
                              bool enabled) {
  SizedFont f = sized_font(FontFamily::Semibold, 14.5f);
  ImVec2 ts = measure_text(label, f);
  ImVec2 size(ts.x + pt(52), pt(36));
  std::string id = id_of("fab", label);
  Response r = enabled ? clickable_item(id.c_str(), size) : hover_item(id.c_str(), size);
  Premul p = pm(fill);
  if (!enabled) p = scaled(p, 0.45f);
  else if (r.hovered) p = scaled(p, 1.15f);
  dl()->AddRectFilled(r.min, r.max, col(p), pt(7));
  float cy = (r.min.y + r.max.y) / 2;
  ImU32 white = IM_COL32_WHITE;
  paint_text_centred(dl(), ImVec2(r.min.x + pt(20), cy), glyph, sized_font(FontFamily::Icons, 14), white);
  paint_text_left_centred(dl(), ImVec2(r.min.x + pt(36), cy), label, f, white);
  if (enabled) record_ui_element(label, UiKind::Button, r.rect());
  return r;
}

Response outlined_action_button(std::string_view glyph, std::string_view label) {
  Palette p = palette();
  SizedFont f = sized_font(FontFamily::Proportional, 14);
  ImVec2 ts = measure_text(label, f);
  std::string id = id_of("oab", label);
  Response r = clickable_item(id.c_str(), ImVec2(ts.x + pt(46), pt(36)));
  dl()->AddRectFilled(r.min, r.max, col(r.hovered ? p.hover : p.card), pt(7));
  dl()->AddRect(r.min, r.max, col(p.border), pt(7), 0, pt(1));
  float cy = (r.min.y + r.max.y) / 2;
  paint_text_centred(dl(), ImVec2(r.min.x + pt(18), cy), glyph, sized_font(FontFamily::Icons, 14), col(p.text));
  paint_text_left_centred(dl(), ImVec2(r.min.x + pt(32), cy), label, f, col(p.text));
  record_ui_element(label, UiKind::Button, r.rect());
  return r;
}

Response ribbon_button(std::string_view glyph, std::string_view label, bool enabled) {
  Palette p = palette();
  SizedFont f = sized_font(FontFamily::Proportional, 12.5f);
  ImVec2 ts = measure_text(label, f);
  ImVec2 size(std::max(ts.x + pt(18), pt(58)), pt(62));
  std::string id = id_of("rib", label);
  Response r = enabled ? clickable_item(id.c_str(), size) : hover_item(id.c_str(), size);
  if (enabled && r.hovered) dl()->AddRectFilled(r.min, r.max, col(p.hover), pt(6));
  if (enabled && r.held) dl()->AddRectFilled(r.min, r.max, col(p.accent_soft), pt(6));
  float cx = (r.min.x + r.max.x) / 2;
  ImU32 gc = enabled ? col(p.accent) : col(scaled(pm(p.text_weak), 0.6f));
  ImU32 lc = enabled ? col(p.text) : col(scaled(pm(p.text_weak), 0.6f));
  paint_text_centred(dl(), ImVec2(cx, r.min.y + pt(20)), glyph, sized_font(FontFamily::Icons, 21), gc);
  paint_text_centred(dl(), ImVec2(cx, r.max.y - pt(13)), label, f, lc);
  if (enabled) record_ui_element(label, UiKind::Button, r.rect());
  return r;
}

Response strip_button(std::string_view glyph, std::string_view label) {
  Palette p = palette();
  SizedFont f = sized_font(FontFamily::Proportional, 13.5f);
  float w = label.empty() ? pt(30) : measure_text(label, f).x + pt(38);
  std::string id = id_of("strip", std::string(glyph) + std::string(label));
  Response r = clickable_item(id.c_str(), ImVec2(w, pt(30)));
  if (r.hovered) dl()->AddRectFilled(r.min, r.max, col(p.hover), pt(6));
  float cy = (r.min.y + r.max.y) / 2;
  paint_text_centred(dl(), ImVec2(r.min.x + pt(15), cy), glyph, sized_font(FontFamily::Icons, 15), col(p.text));
  if (!label.empty()) {
    paint_text_left_centred(dl(), ImVec2(r.min.x + pt(30), cy), label, f, col(p.text));
    record_ui_element(label, UiKind::Button, r.rect());
  }
  return r;
}

Response icon_button(std::string_view glyph, Rgba colour, float size_points) {
  std::string id = id_of("icon", glyph);
  Response r = clickable_item(id.c_str(), ImVec2(pt(size_points), pt(size_points)));
  if (r.hovered) dl()->AddRectFilled(r.min, r.max, col(palette().hover), pt(5));
  paint_text_centred(dl(), centre(r), glyph, sized_font(FontFamily::Icons, size_points / 2), col(colour));
  return r;
}

bool radio_row(std::string_view text, bool selected, bool enabled) {
  const Palette p = palette();
  SizedFont f = sized_font(FontFamily::Proportional, 14);
  const float w = measure_text(text, f).x + pt(26);
  const std::string id = fmt::format("radio##{}", text);
  const Response r = enabled ? clickable_item(id.c_str(), ImVec2(w, pt(24))) : hover_item(id.c_str(), ImVec2(w, pt(24)));
  const ImVec2 c(r.min.x + pt(8), (r.min.y + r.max.y) / 2);
  const Rgba mark = !enabled ? p.border : selected ? p.accent : p.border;
  dl()->AddCircle(c, pt(7), col(mark), 24, pt(1.5f));
  if (selected) dl()->AddCircleFilled(c, pt(4), col(enabled ? p.accent : p.text_weak), 24);
  const Rgba text_colour = !enabled ? p.text_weak : r.hovered ? p.accent : p.text;
  paint_text_left_centred(dl(), ImVec2(r.min.x + pt(24), c.y), text, f, col(text_colour));
  if (!enabled) return false;
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  record_ui_element(text, UiKind::Choice, r.rect());
  return r.clicked;
}

void form_caption(std::string_view text, float column_points) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  SizedFont f = sized_font(FontFamily::Proportional, 13);
  SizedFont field = sized_font(FontFamily::Proportional, 14);
  const float h = field.px + pt(12);
  paint_text_left_centred(dl(), ImVec2(at.x, at.y + h / 2), text, f, col(palette().text));
  ImGui::SetCursorScreenPos(ImVec2(at.x + pt(column_points), at.y));
}

Response path_field(bool compact) {
  Palette p = palette();
  const std::string folder = glyph_text(glyph::folder_open);
  if (!compact) {
    return button(fmt::format("{}  Parcourir…", folder), p.card, p.text, p.border, true);
  }
  Response r = clickable_item("##path_browse", pt(34, 28));
  dl()->AddRectFilled(r.min, r.max, col(r.hovered ? p.hover : p.card), pt(6));
  dl()->AddRect(r.min, r.max, col(p.border), pt(6), 0, pt(1));
  paint_text_centred(dl(), centre(r), folder, sized_font(FontFamily::Icons, 16), col(p.text));
  if (r.hovered) ImGui::SetTooltip("Parcourir…");
  return r;
}

Response ui_switch(bool* value) {
  const bool dark = theme_is_dark();
  // Each switch is told apart by the value it edits, so two in one region keep their own
  // click and animation state.
  ImGui::PushID(value);
  Response r = clickable_item("##switch", pt(38, 21));
  ImGuiID id = ImGui::GetItemID();
  ImGui::PopID();
  if (r.clicked) {
    *value = !*value;
    r.changed = true;
  }
  // Linear progress towards the value, kept per switch; drawn through a cubic ease-out.
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID key = ImHashStr("t", 0, id);
  float x = st->GetFloat(key, *value ? 1.0f : 0.0f);
  const float step = ImGui::GetIO().DeltaTime / (1.0f / 12.0f);
  float target = *value ? 1.0f : 0.0f;
  if (x < target) x = std::min(target, x + step);
  if (x > target) x = std::max(target, x - step);
  st->SetFloat(key, x);
  if (x != target) request_ui_repaint();
  const float t = 1.0f - std::pow(1.0f - x, 3.0f);  // cubic ease-out of the progress
  Rgba off = dark ? Rgba{58, 64, 76, 255} : Rgba{200, 205, 214, 255};
  Rgba on = palette().accent;
  auto mix = [&](std::uint8_t a, std::uint8_t b) {
    float v = std::round(a + (static_cast<float>(b) - a) * t);
    if (r.hovered) v = std::floor(v * 1.1f + 0.5f);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  Rgba track{mix(off.r, on.r), mix(off.g, on.g), mix(off.b, on.b), 255};
  dl()->AddRectFilled(r.min, r.max, col(track), pt(255));
  float h = r.max.y - r.min.y;
  float radius = h / 2 - pt(3);
  float cx0 = r.min.x + radius + pt(3), cx1 = r.max.x - radius - pt(3);
  dl()->AddCircleFilled(ImVec2(cx0 + (cx1 - cx0) * t, (r.min.y + r.max.y) / 2), radius,
                        IM_COL32_WHITE, 24);
  if (r.hovered) hand_cursor();
  if (CurrentSettingRow& row = current_setting_row(); row.label && !row.registered) {
    record_ui_element(*row.label, UiKind::Switch, r.rect());
    row.registered = true;
  }
  return r;
}

Response icon_tile(std::string_view glyph, Rgba colour) {
  std::string id = id_of("tile", glyph);
  Response r = hover_item(id.c_str(), pt(40, 40));
  Premul fill = scaled(pm(colour), theme_is_dark() ? 0.22f : 0.14f);
  dl()->AddRectFilled(r.min, r.max, col(fill), pt(11));
  paint_text_centred(dl(), centre(r), glyph, sized_font(FontFamily::Icons, 20), col(colour));
  return r;
}

void section_caption(std::string_view text) {
  label(upper_case(text), FontFamily::Semibold, 11, palette().text_weak);
}

void note_label(std::string_view text) {
  label(text, FontFamily::Proportional, 12.5f, palette().text_weak);
}

Response pill_label(std::string_view text) {
  Palette p = palette();
  SizedFont f = sized_font(FontFamily::Proportional, 12);
  ImVec2 ts = measure_text(text, f);
  std::string id = id_of("pill", text);
  Response r = hover_item(id.c_str(), ImVec2(ts.x + pt(16), ts.y + pt(6)));
  dl()->AddRectFilled(r.min, r.max, col(p.accent_soft), pt(255));
  paint_text(dl(), ImVec2(r.min.x + pt(8), r.min.y + pt(3)), text, f, col(p.text));
  return r;
}

Response status_dot(Rgba colour, float radius_points) {
  float side = pt(2 * radius_points + 4);
  Response r = hover_item("##dot", ImVec2(side, side));
  dl()->AddCircleFilled(centre(r), pt(radius_points), col(colour), 20);
  return r;
}

void icon_note(std::string_view glyph, Rgba colour, std::string_view text) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(pt(8), ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginGroup();
  // The text wraps within what is left of the row once the glyph stands before it.
  const float row = region_width();
  const float start = ImGui::GetCursorPosX();
  label(glyph, FontFamily::Icons, 14, colour);
  ImGui::SameLine();
  push_region_width(std::max(1.0f, row - (ImGui::GetCursorPosX() - start)));
  label(text, FontFamily::Proportional, 12.5f, palette().text_weak, true);
  pop_region_width();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

namespace {

int resize_secret(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<SecretString*>(data->UserData);
    // ImGui asks for room for the new text (BufTextLen bytes and its NUL); the secret keeps
    // a NUL past its capacity, so the text's length is what to reserve. Reserving BufSize,
    // which is the old capacity plus one, would double the buffer on every edit. ImGui
    // writes the whole new text after this returns, so the zeroed growth is fine.
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
    data->BufSize = static_cast<int>(s->capacity() + 1);
  }
  return 0;
}

// ImGui may write a shorter or longer text within the buffer without calling back: the
// secret's length follows the text's end.
void sync_secret_length(SecretString& secret) {
  std::size_t n = strnlen(secret.data(), secret.capacity());
  if (n < secret.size()) {
    secret.resize(n);
  } else if (n > secret.size()) {
    SecretString copy(std::string_view(secret.data(), n));
    secret = std::move(copy);
  }
}

Response field_frame(std::string_view hint, std::string_view id, float width_points,
                     const std::function<bool(const char*)>& draw) {
  SizedFont f = sized_font(FontFamily::Proportional, 14);
  const float w = width_points < 0 ? std::max(region_width(), 1.0f) : pt(width_points);
  ImVec2 size(w, f.px + pt(12));
  Response r;
  r.min = place_item(size);
  r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pt(8), pt(6)));
  ImGui::SetNextItemWidth(size.x);
  std::string label = fmt::format("##field{}{}", hint, id);
  r.changed = draw(label.c_str());
  ImGui::PopStyleVar();
  r.hovered = ImGui::IsItemHovered();
  r.held = ImGui::IsItemActive();
  return r;
}

}  // namespace

Response text_field(std::string& text, std::string_view hint, std::string_view id, float width_points) {
  std::string h(hint);
  return field_frame(hint, id, width_points, [&](const char* l) {
    if (text.capacity() < 16) text.reserve(16);
    return ImGui::InputTextWithHint(l, h.c_str(), text.data(), text.capacity() + 1,
                                    ImGuiInputTextFlags_CallbackResize, resize_std_string, &text);
  });
}

Response secret_field(SecretString& secret, std::string_view hint, std::string_view id, float width_points,
                      bool masked) {
  std::string h(hint);
  return field_frame(hint, id, width_points, [&](const char* l) {
    if (secret.capacity() < 32) secret.reserve(32);
    const ImGuiInputTextFlags flags =
        ImGuiInputTextFlags_CallbackResize | (masked ? ImGuiInputTextFlags_Password : 0);
    bool changed = ImGui::InputTextWithHint(l, h.c_str(), secret.data(), secret.capacity() + 1, flags,
                                            resize_secret, &secret);
    note_secret_field(ImGui::GetItemID());
    sync_secret_length(secret);
    return changed;
  });
}

Response secret_text_area(SecretString& secret, std::string_view id, int rows) {
  SizedFont f = sized_font(FontFamily::Proportional, 14);
  const ImVec2 size(std::max(region_width(), 1.0f), f.px * static_cast<float>(std::max(rows, 1)) + pt(12));
  Response r;
  r.min = place_item(size);
  r.max = ImVec2(r.min.x + size.x, r.min.y + size.y);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pt(8), pt(6)));
  if (secret.capacity() < 32) secret.reserve(32);
  const std::string label = fmt::format("##area{}", id);
  r.changed = ImGui::InputTextMultiline(label.c_str(), secret.data(), secret.capacity() + 1, size,
                                        ImGuiInputTextFlags_CallbackResize, resize_secret, &secret);
  note_secret_field(ImGui::GetItemID());
  sync_secret_length(secret);
  ImGui::PopStyleVar();
  r.hovered = ImGui::IsItemHovered();
  r.held = ImGui::IsItemActive();
  return r;
}

void clear_text_edit_state() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g) return;
  ImGuiInputTextState& st = g->InputTextState;
  if (st.TextW.Data) std::memset(st.TextW.Data, 0, static_cast<std::size_t>(st.TextW.Size) * sizeof(ImWchar));
  if (st.TextA.Data) secure_zero(st.TextA.Data, static_cast<std::size_t>(st.TextA.Size));
  if (st.InitialTextA.Data) secure_zero(st.InitialTextA.Data, static_cast<std::size_t>(st.InitialTextA.Size));
  secure_zero(&st.Stb.undostate, sizeof st.Stb.undostate);
  st.CurLenW = st.CurLenA = 0;
  if (g->ActiveId != 0 && g->ActiveId == st.ID) ImGui::ClearActiveID();
  st.ID = 0;
}

void focus_field_here(int offset) {
  ImGui::SetKeyboardFocusHere(offset);
  request_typing_hold();
}

void hold_typing_for_focus() { request_typing_hold(); }

PasswordStrength password_strength(std::string_view password) {
  Palette p = palette();
  if (password.empty()) return PasswordStrength{"Vide", p.text_weak, 0, 0};
  bool lower = false, upper = false, digit = false, other = false;
  std::size_t count = 0, pos = 0;
  char32_t cp = 0;
  while (pos < password.size()) {
    if (!decode_utf8(password, pos, cp)) cp = 0xFFFD;
    ++count;
    if (cp >= 'a' && cp <= 'z') lower = true;
    else if (cp >= 'A' && cp <= 'Z') upper = true;
    else if (cp >= '0' && cp <= '9') digit = true;
    else other = true;
  }
  int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 32 : 0);
  double bits = static_cast<double>(count) * std::log2(static_cast<double>(std::max(pool, 2)));
  PasswordStrength s;
  s.bits = bits;
  s.fraction = static_cast<float>(std::min(bits / 100.0, 1.0));
  if (bits < 40) { s.level = "Faible"; s.colour = p.danger; }
  else if (bits < 60) { s.level = "Moyen"; s.colour = p.warn; }
  else if (bits < 80) { s.level = "Fort"; s.colour = p.ok; }
  else { s.level = "Très fort"; s.colour = p.ok; }
  return s;
}

void show_strength_bar(float fraction, Rgba colour) {
  Response r = hover_item("##strength", pt(150, 6));
  dl()->AddRectFilled(r.min, r.max, col(palette().border), pt(3));
  float w = (r.max.x - r.min.x) * std::max(fraction, 0.02f);
  dl()->AddRectFilled(r.min, ImVec2(r.min.x + w, r.max.y), col(colour), pt(3));
}

void password_strength_label(std::string_view password) {
  PasswordStrength s = password_strength(password);
  ImGui::BeginGroup();
  float line = sized_font(FontFamily::Proportional, 12.5f).px;
  ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (line - pt(6)) / 2));
  show_strength_bar(s.fraction, s.colour);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
  label(s.level, FontFamily::Proportional, 12.5f, s.colour);
  ImGui::EndGroup();
}

std::optional<int> import_source_menu() {
  Palette p = palette();
  label("Importer les sessions de", FontFamily::Proportional, 12, p.text_weak);
  std::optional<int> chosen;
  for (std::size_t i = 0; i < kImportSources.size(); ++i) {
    const ImportMenuRow& source = kImportSources[i];
    std::string id = id_of("import_row", source.label);
    Response r = clickable_item(id.c_str(), pt(320, 40));
    if (r.hovered) dl()->AddRectFilled(r.min, r.max, col(p.hover), pt(6));
    paint_text(dl(), ImVec2(r.min.x + pt(10), r.min.y + pt(4)), source.label,
               sized_font(FontFamily::Proportional, 13.5f), col(p.text));
    paint_text(dl(), ImVec2(r.min.x + pt(10), r.min.y + pt(22)), source.note,
               sized_font(FontFamily::Proportional, 11.5f), col(p.text_weak));
    record_ui_element(source.label, UiKind::Menu, r.rect());
    record_ui_element(fmt::format("Importer depuis {}", source.label), UiKind::Menu, r.rect());
    if (r.clicked) chosen = static_cast<int>(i);
  }
  return chosen;
}

bool own_popup_open() {
  const WidgetContextState& w = widget_context();
  return w.open_popup != 0 && ImGui::GetFrameCount() - w.popup_frame <= 1;
}

bool own_popup_toggled_by(const Response& btn, std::string_view id) {
  ImGuiID pid = ImGui::GetID(id.data(), id.data() + id.size());
  WidgetContextState& w = widget_context();
  // A popup that was not drawn last frame has gone with its screen.
  if (w.open_popup != 0 && ImGui::GetFrameCount() - w.popup_frame > 1) w.open_popup = 0;
  if (btn.clicked) {
    if (w.open_popup == pid) {
      w.open_popup = 0;
    } else {
      w.open_popup = pid;  // opening one closes any other
      ImGui::ClosePopupsOverWindow(nullptr, false);
    }
  }
  if (w.open_popup != pid) return false;
  w.popup_frame = ImGui::GetFrameCount();
  return true;
}

void close_own_popup() { widget_context().open_popup = 0; }

std::optional<int> import_menu_popup(const Response& btn, std::string_view id,
                                     const ImportMenuFn& menu) {
  if (!own_popup_toggled_by(btn, id)) return std::nullopt;
  const ImGuiID pid = ImGui::GetID(id.data(), id.data() + id.size());
  std::optional<int> chosen;
  ImGui::SetNextWindowPos(ImVec2(btn.min.x, btn.max.y));
  ImGui::SetNextWindowSizeConstraints(ImVec2(btn.max.x - btn.min.x, 0), ImVec2(FLT_MAX, FLT_MAX));
  std::string wname = fmt::format("##import_popup_{:08x}", pid);
  ImGui::Begin(wname.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  chosen = menu ? menu() : import_source_menu();
  ImGui::End();
  const bool outside_click = ctx_pointer_released() && !btn.hovered;
  if (outside_click || chosen || ctx_escape_pressed()) close_own_popup();
  return chosen;
}

int resize_std_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t max) {
  std::size_t count = 0, pos = 0, cut = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    if (count + 1 == max) cut = pos;  // where the first max-1 characters end
    decode_utf8(text, pos, cp);  // an ill-formed sequence counts as one character
    ++count;
  }
  if (count <= max) return std::string(text);
  if (max == 0) return "…";
  if (max == 1) cut = 0;
  return fmt::format("{}…", text.substr(0, cut));
}

std::string truncate_to_width(std::string_view text, float width, const SizedFont& f) {
  if (measure_text(text, f).x <= width) return std::string(text);
  std::size_t count = 0, pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    decode_utf8(text, pos, cp);
    ++count;
  }
  if (count <= 1) return "…";
  // The widest shortening that fits: k characters, the last one "…" (1 <= k < count).
  std::size_t lo = 1, hi = count - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (measure_text(truncate_with_ellipsis(text, mid), f).x <= width) lo = mid;
    else hi = mid - 1;
  }
  return truncate_with_ellipsis(text, lo);
}

std::string upper_case(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    std::size_t before = pos;
    if (!decode_utf8(text, pos, cp)) {
      out.push_back(text[before]);
      pos = before + 1;
      continue;
    }
    if (cp >= 'a' && cp <= 'z') cp -= 32;
    else if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 32;
    else if (cp == 0xFF) cp = 0x178;
    else if (cp == 0x153) cp = 0x152;
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace calv
