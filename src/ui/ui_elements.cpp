/*
 * Gathers the labelled elements of a frame for whoever needs to find them by name. Widgets record
 * theirs in the widget context, while other code can add straight to the application's list. The
 * start of a frame empties both, and its end moves the recorded ones to the back of the list, so
 * the two calls must enclose the drawing.
 */
#include "ui/ui_elements.hpp"

#include "ui/widget_context.hpp"

namespace calv {

namespace {

// Length of the white-space character at the start of `s`, or 0.
std::size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // U+0085 and U+00A0, the two-byte white space.
  if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0x85 ||
                                     static_cast<unsigned char>(s[1]) == 0xA0)) {
    return 2;
  }
  if (s.size() >= 3 && c == 0xE2) {
    unsigned char b = static_cast<unsigned char>(s[1]), d = static_cast<unsigned char>(s[2]);
    // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
    if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
    if (b == 0x81 && d == 0x9F) return 3;
  }
  if (s.size() >= 3 && c == 0xE3 && static_cast<unsigned char>(s[1]) == 0x80 &&
      static_cast<unsigned char>(s[2]) == 0x80) {
    return 3;  // U+3000
  }
  if (s.size() >= 3 && c == 0xE1 && static_cast<unsigned char>(s[1]) == 0x9A &&
      static_cast<unsigned char>(s[2]) == 0x80) {
    return 3;  // U+1680
  }
  return 0;
}

// Length of the white-space character ending `s`, or 0.
std::size_t space_at_end(std::string_view s) {
  // Three bytes is the longest white space known here. For a final U+00A0 (C2 A0), length 1 sees
  // only the continuation byte A0 and goes on; length 2 starts at C2 and matches.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    // A UTF-8 character starts with a byte that is not a continuation byte.
    if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) continue;
    // The lengths must agree, so a space followed by a stray continuation byte is not cut off as
    // one character.
    return space_at_start(tail) == len ? len : 0;
  }
  return 0;
}

}  // namespace

// The views point at string literals, so they stay valid after the call.
std::string_view ui_kind_text(UiKind kind) {
  switch (kind) {
    case UiKind::Button: return "bouton";
    case UiKind::Field: return "champ";
    case UiKind::Choice: return "choix";
    case UiKind::Switch: return "interrupteur";
    case UiKind::Menu: return "menu";
    case UiKind::Setting: return "réglage";
    case UiKind::Result: return "résultat";
    case UiKind::Zone: return "zone";
    case UiKind::File: return "fichier";
  }
  return "zone";
}

std::string_view trim_label(std::string_view label) {
  while (std::size_t n = space_at_start(label)) label.remove_prefix(n);
  while (std::size_t n = space_at_end(label)) label.remove_suffix(n);
  // Still a view into the caller's characters; a label of nothing but white space comes out empty.
  return label;
}

void record_ui_element(std::string_view label, UiKind kind, Rect rect) {
  std::string_view trimmed = trim_label(label);
  // Elements without a visible label are dropped here, whereas register_ui_element keeps them.
  if (trimmed.empty()) return;
  widget_context().recorded.push_back(FrameUiElement{std::string(trimmed), ui_kind_text(kind), rect});
}

void register_ui_element(std::vector<UiElement>& app_list, std::string_view label, Rect rect,
                         bool senses_clicks) {
  app_list.push_back(UiElement{std::string(trim_label(label)),
                               std::string(ui_kind_text(senses_clicks ? UiKind::Button : UiKind::Zone)), rect});
}

std::vector<FrameUiElement> take_frame_ui_elements() {
  std::vector<FrameUiElement> out;
  // Swapping empties the record as it is read, so no element is delivered twice.
  out.swap(widget_context().recorded);
  return out;
}

void ui_elements_frame_start(std::vector<UiElement>& app_list) {
  app_list.clear();
  (void)take_frame_ui_elements();
}

void ui_elements_frame_end(std::vector<UiElement>& app_list) {
  std::vector<FrameUiElement> frame = take_frame_ui_elements();
  app_list.reserve(app_list.size() + frame.size());
  for (auto& e : frame) {
    app_list.push_back(UiElement{std::move(e.label), std::string(e.kind), e.rect});
  }
}

}  // namespace calv
