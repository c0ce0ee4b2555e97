/*
 * Puts a text on one line with a settled font and size, and measures it through ImGui. Both
 * measuring functions share the same steps, so they agree on the size, and draw_text reuses the
 * stored text and style.
 */
#include "ui/text_layout.hpp"

#include <algorithm>

namespace calv {

namespace {

LayoutStyle resolve(LayoutStyle style) {
  if (!style.font) style.font = ImGui::GetFont();
  // Reads the font chosen just above, so the font must be settled first.
  if (style.size <= 0) style.size = style.font->FontSize;
  return style;
}

// One line: every line break becomes a space, so ImGui neither breaks nor stacks lines.
std::string one_line(std::string_view text) {
  std::string s(text);
  // Replaces byte by byte: "a\r\nb" gets two spaces.
  std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return s;
}

Vec2 measure(const std::string& s, const LayoutStyle& st) {
  ImVec2 v = st.font->CalcTextSizeA(st.size, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
  return {v.x, v.y};
}

}  // namespace

LaidOutText ctx_layout_text(std::string_view text, LayoutStyle style) {
  LaidOutText out;
  out.style = resolve(style);
  out.text = one_line(text);
  out.size = measure(out.text, out.style);
  return out;
}

Vec2 ctx_text_size(std::string_view text, LayoutStyle style) {
  return measure(one_line(text), resolve(style));
}

void draw_text(ImDrawList& list, Vec2 pos, const LaidOutText& text) {
  list.AddText(text.style.font, text.style.size, ImVec2(pos.x, pos.y), text.style.color,
               text.text.data(), text.text.data() + text.text.size());
}

}  // namespace calv
