// term_view: fits the grid to the rectangle and tells the peer, keeps the keyboard
// focus, turns keys, text and pastes into bytes, selects with the mouse, scrolls back with
// the wheel and Shift+PageUp/PageDown, offers Copier/Coller, and paints the screen.
//
// Every input comes from the frame's FrameInput events, in order: a person at the window,
// the AI's virtual devices and tests all drive the view the same way.
#include "session/term_view/term_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "session/term_view/term_keys.hpp"
#include "session/term/term_session.hpp"
#include "shell/input_pipeline.hpp"
#include "ui/input_queries.hpp"
#include "ui/popup_tooltip.hpp"
#include "ui/ui_elements.hpp"
#include "ui/ui_paint.hpp"

namespace calv {

namespace {

// Wheel lines beyond this many per frame are dropped on the alternate screen.
constexpr int kMaxWheelKeys = 20;
// Rows one wheel line scrolls the main screen back.
constexpr std::size_t kWheelRows = 3;

const FrameInput& frame_input() {
  static const FrameInput empty;
  const FrameInput* in = current_frame_input();
  return in ? *in : empty;
}

std::size_t saturating_sub(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

unsigned fit(float avail, float cell, unsigned least) {
  if (!(cell > 0) || !(avail > 0)) return least;
  double n = std::floor(static_cast<double>(avail) / static_cast<double>(cell));
  if (!(n >= least)) return least;
  return static_cast<unsigned>(std::min(n, 65535.0));
}

bool is_ascii_letter_or_digit_text(std::string_view t, char c) {
  if (t.size() != 1) return false;
  auto lower = [](char x) { return (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x; };
  return lower(t[0]) == lower(c);
}

// Where the cells are this frame.
struct Layout {
  ImVec2 origin;
  float cell_w = 1;
  float cell_h = 1;
  unsigned cols = 1;
  unsigned rows = 1;
};

VtPos cell_at(const Layout& l, Vec2 p, std::size_t scrollback, std::size_t offset) {
  float fc = std::floor((p.x - l.origin.x) / l.cell_w);
  float fr = std::floor((p.y - l.origin.y) / l.cell_h);
  auto clampi = [](float v, unsigned n) {
    if (!(v > 0)) return 0u;
    return std::min(static_cast<unsigned>(std::min(v, 1e6f)), n - 1);
  };
  unsigned col = clampi(fc, l.cols);
  unsigned row = clampi(fr, l.rows);
  return VtPos{row + saturating_sub(scrollback, offset), col};
}

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

TermViewState& term_view_state(TermSession& session) {
  auto* state = dynamic_cast<TermViewState*>(session.view_data.get());
  if (!state) {
    auto made = std::make_unique<TermViewState>();
    state = made.get();
    session.view_data = std::move(made);
  }
  return *state;
}

TermSpan normalised(const TermSelection& s) {
  const bool swap = s.end.row < s.anchor.row || (s.end.row == s.anchor.row && s.end.col < s.anchor.col);
  return swap ? TermSpan{s.end, s.anchor} : TermSpan{s.anchor, s.end};
}

TermGrid fit_term_grid(float usable_w, float usable_h, float cell_w, float cell_h) {
  return TermGrid{fit(usable_w, cell_w, 10), fit(usable_h, cell_h, 3)};
}

TermMetrics term_metrics(float size_points) {
  SizedFont f = sized_font(FontFamily::Monospace, size_points);
  TermMetrics m;
  m.font = TermFont{f.font, f.px};
  m.cell_w = f.font ? f.font->CalcTextSizeA(f.px, FLT_MAX, 0.0f, "M").x : 0.0f;
  m.cell_h = f.px;
  if (!(m.cell_w > 0)) m.cell_w = std::max(1.0f, f.px * 0.6f);
  if (!(m.cell_h > 0)) m.cell_h = 1.0f;
  return m;
}

std::string scrollback_hint_text(std::size_t offset) {
  return fmt::format("Historique : \u2212{} lignes (molette ou Maj+Pg.Suiv pour revenir)", offset);
}

void term_clipboard_set(const std::string& text) { ImGui::SetClipboardText(text.c_str()); }

std::optional<std::string> term_clipboard_text() {
  const char* t = ImGui::GetClipboardText();
  if (!t) return std::nullopt;
  return std::string(t);
}

TermViewResponse term_view(TermSession& session, Rect rect) {
  TermViewState& vs = term_view_state(session);
  VtScreen& screen = session.screen();
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const FrameInput& in = frame_input();
  TermViewResponse resp;
  resp.rect = rect;

  // Cell metrics and the grid that fits; the peer hears of a new size once.
  const TermMetrics metrics = term_metrics(vs.font_size);
  Layout lay;
  lay.origin = ImVec2(std::floor(rect.left + pt(8)), std::floor(rect.top + pt(6)));
  lay.cell_w = metrics.cell_w;
  lay.cell_h = metrics.cell_h;
  const TermGrid grid = fit_term_grid(rect.right - rect.left - pt(16), rect.bottom - rect.top - pt(12),
                                      lay.cell_w, lay.cell_h);
  if (grid.cols != vs.last_cols || grid.rows != vs.last_rows) {
    vs.last_cols = grid.cols;
    vs.last_rows = grid.rows;
    session.resize(grid.cols, grid.rows);
  }
  lay.cols = std::min(vs.last_cols, screen.cols);
  lay.rows = std::min(vs.last_rows, screen.rows);

  // The interaction area: the whole rectangle, without taking room in the layout.
  const std::string id_text = fmt::format("##term_view_{}", session.session_id);
  const std::string menu_text = fmt::format("##term_menu_{}", session.session_id);
  const ImGuiID id = window->GetID(id_text.c_str());
  const ImGuiID menu_id = window->GetID(menu_text.c_str());
  const ImRect bb(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom));
  ImGui::ItemAdd(bb, id);
  // Hovered whenever the pointer is over the rectangle in this window, even while another
  // item (a text field being edited) is active: a click here must reach the view at once.
  const bool item_hovered = ImGui::ItemHoverable(bb, id);
  const bool hovered = item_hovered || (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                                        in.pointer_pos && rect.contains(*in.pointer_pos));
  resp.hovered = hovered;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);

  // Keyboard focus is ImGui's active item, held with every navigation key claimed, so Tab,
  // the arrows and Escape stay here. Another item taking it (a field, a button) takes the
  // focus away; an item of the view's own context menu does not, nor a menu entry that
  // let it go on release. A view not drawn in the last frame has lost it.
  const int frame_no = ImGui::GetFrameCount();
  const bool menu_active = g.ActiveId != 0 && g.ActiveIdWindow && g.ActiveIdWindow->PopupId == menu_id;
  const bool kept = vs.focus_frame == frame_no - 1 && (g.ActiveId == 0 || menu_active);
  bool focused = g.ActiveId == id || kept;

  // Pointer events in order: presses focus and start drags, releases end clicks and drags.
  const std::size_t scrollback = screen.scrollback.size();
  float wheel = 0;
  bool open_menu = false;
  for (const InputEvent& e : in.events) {
    if (const auto* b = std::get_if<ev::PointerButtonEvent>(&e)) {
      const bool inside = hovered && rect.contains(b->pos);
      if (b->button == PointerButton::Primary && b->pressed) {
        if (inside) {
          focused = true;
          ImGui::FocusWindow(window);
          vs.press_origin = b->pos;
          vs.dragging = false;
        } else if (!(vs.menu_rect && vs.menu_rect->contains(b->pos))) {
          focused = false;
        }
      } else if (b->button == PointerButton::Primary && vs.press_origin) {
        if (vs.dragging && vs.selection) {
          vs.selection->end = cell_at(lay, b->pos, scrollback, vs.scroll_offset);
        } else if (b->is_click) {
          resp.clicked = true;
          vs.selection.reset();
        }
        vs.press_origin.reset();
        vs.dragging = false;
      } else if (b->button == PointerButton::Secondary && !b->pressed && b->is_click && inside) {
        open_menu = true;
      }
    } else if (const auto* m = std::get_if<ev::PointerMoved>(&e)) {
      if (vs.press_origin) {
        if (!vs.dragging && distance(m->pos, *vs.press_origin) >= g.IO.MouseDragThreshold) {
          vs.dragging = true;
          VtPos at = cell_at(lay, *vs.press_origin, scrollback, vs.scroll_offset);
          vs.selection = TermSelection{at, at};
        }
        if (vs.dragging && vs.selection) vs.selection->end = cell_at(lay, m->pos, scrollback, vs.scroll_offset);
      }
    } else if (const auto* w = std::get_if<ev::Wheel>(&e)) {
      if (hovered) wheel += w->delta.y;
    }
  }
  // A drag whose release went unseen (the view was not drawn) ends with the button.
  if (vs.press_origin && !in.buttons_down[static_cast<int>(PointerButton::Primary)]) {
    vs.press_origin.reset();
    vs.dragging = false;
  }

  if (vs.focus_request) {
    focused = true;
    vs.focus_request = false;
  }
  if (focused) {
    if (g.ActiveId != id && !menu_active) ImGui::SetActiveID(id, window);
    if (g.ActiveId == id) {
      ImGui::SetActiveIdUsingNavAndKeys();
      g.ActiveIdAllowOverlap = true;        // other items stay hoverable and may take over
      g.ActiveIdNoClearOnFocusLoss = true;  // opening the context menu keeps the keyboard here
    }
  } else if (g.ActiveId == id) {
    ImGui::ClearActiveID();
  }
  ImGui::KeepAliveID(id);
  vs.focus_frame = focused ? frame_no : -1;
  resp.has_focus = focused;
  const bool menu_open = ImGui::IsPopupOpen(menu_id, ImGuiPopupFlags_None);

  // Keys, text and pastes while focused; typed bytes are sent together at the end.
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    vs.scroll_offset = 0;
    vs.selection.reset();
    if (vs.broadcast_capture) vs.broadcast_buffer += pending;
    session.send_bytes(pending);
    pending.clear();
  };
  auto paste = [&] {
    flush();
    std::optional<std::string> clip = term_clipboard_text();
    if (!clip || clip->empty()) return;
    std::string text = clean_paste(*clip, screen.bracketed_paste);
    if (vs.broadcast_capture) vs.broadcast_buffer += text;
    vs.scroll_offset = 0;
    session.send_bytes(screen.bracketed_paste ? wrap_bracketed(text) : text);
  };
  if (focused) {
    if (vs.paste_requested) {
      vs.paste_requested = false;
      paste();
    }
    const std::size_t page = std::max<std::size_t>(std::min(vs.last_rows, screen.rows), 2) - 1;
    for (std::size_t i = 0; i < in.events.size(); ++i) {
      if (const auto* t = std::get_if<ev::Text>(&in.events[i])) {
        pending += t->text;
        continue;
      }
      const auto* k = std::get_if<ev::KeyEvent>(&in.events[i]);
      if (!k || !k->pressed) continue;
      switch (term_key_command(k->key, k->mods)) {
        case TermKeyCommand::Copy:
          if (vs.selection && (vs.selection->anchor.row != vs.selection->end.row ||
                               vs.selection->anchor.col != vs.selection->end.col)) {
            term_clipboard_set(screen.selection_text(vs.selection->anchor, vs.selection->end));
            vs.selection.reset();
          } else {
            pending += '\x03';
          }
          break;
        case TermKeyCommand::Cut:
          pending += (k->mods.shift && !k->mods.ctrl) ? std::string("\x1b[3~") : std::string("\x18");
          break;
        case TermKeyCommand::Paste:
          paste();
          break;
        case TermKeyCommand::ScrollPageUp:
          vs.scroll_offset = std::min(vs.scroll_offset + page, screen.scrollback.size());
          break;
        case TermKeyCommand::ScrollPageDown:
          vs.scroll_offset = saturating_sub(vs.scroll_offset, page);
          break;
        case TermKeyCommand::None: {
          if (menu_open && k->key == Key::Escape) break;  // closes the menu below
          std::string bytes = encode_term_key(k->key, k->mods, screen.app_cursor_keys);
          // The window also sends the character of an Alt combination as text: that text is
          // the same keystroke. A different character is AltGr typing one: it goes as text.
          if (char c = alt_key_char(k->key, k->mods); c && i + 1 < in.events.size()) {
            if (const auto* next = std::get_if<ev::Text>(&in.events[i + 1])) {
              if (is_ascii_letter_or_digit_text(next->text, c)) {
                ++i;
              } else if (!next->text.empty()) {
                bytes.clear();
              }
            }
          }
          pending += bytes;
          break;
        }
      }
    }
  }
  flush();

  // The wheel: arrow keys for full-screen programs, the scrollback otherwise.
  if (wheel != 0) {
    vs.wheel_acc += wheel;
    const float whole = std::trunc(vs.wheel_acc);
    vs.wheel_acc -= whole;
    const long n = static_cast<long>(std::clamp(whole, -1e6f, 1e6f));
    if (n != 0) {
      if (screen.alt_active) {
        const long count = std::min<long>(std::labs(n), kMaxWheelKeys);
        std::string keys;
        for (long j = 0; j < count; ++j) keys += n > 0 ? "\x1b[A" : "\x1b[B";
        session.send_bytes(keys);
      } else if (n > 0) {
        vs.scroll_offset = std::min(vs.scroll_offset + kWheelRows * static_cast<std::size_t>(n),
                                    screen.scrollback.size());
      } else {
        vs.scroll_offset = saturating_sub(vs.scroll_offset, kWheelRows * static_cast<std::size_t>(-n));
      }
    }
  }

  // The context menu.
  if (open_menu) {
    ImGui::OpenPopup(menu_text.c_str());
    resp.secondary_clicked = true;
  }
  vs.menu_rect.reset();
  if (ImGui::BeginPopup(menu_text.c_str())) {
    ctx_popup_state(menu_id);
    const bool can_copy = vs.selection.has_value();
    bool copy = ImGui::MenuItem("Copier", nullptr, false, can_copy);
    copy = ctx_clicked(copy);
    if (can_copy) {
      ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      record_ui_element("Copier", UiKind::Menu, Rect{a.x, a.y, b.x, b.y});
    }
    bool paste_item = ImGui::MenuItem("Coller");
    paste_item = ctx_clicked(paste_item);
    {
      ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      record_ui_element("Coller", UiKind::Menu, Rect{a.x, a.y, b.x, b.y});
    }
    if (copy && vs.selection) term_clipboard_set(screen.selection_text(vs.selection->anchor, vs.selection->end));
    if (paste_item) {
      vs.paste_requested = true;
      vs.focus_request = true;
    }
    if (copy || paste_item || ctx_escape_pressed()) ImGui::CloseCurrentPopup();
    ImGuiWindow* mw = ImGui::GetCurrentWindow();
    vs.menu_rect = Rect{mw->Pos.x, mw->Pos.y, mw->Pos.x + mw->Size.x, mw->Pos.y + mw->Size.y};
    ImGui::EndPopup();
  }

  // Painting.
  ImDrawList& dl = *window->DrawList;
  dl.PushClipRect(bb.Min, bb.Max, true);
  dl.AddRectFilled(bb.Min, bb.Max, to_imu32(term_colors::background));
  const std::size_t offset = std::min(vs.scroll_offset, screen.scrollback.size());
  std::optional<TermSpan> span;
  if (vs.selection) span = normalised(*vs.selection);
  paint_term_rows(dl, screen, metrics.font, lay.cols, lay.rows, offset, lay.origin, lay.cell_w, lay.cell_h, span);

  if (offset == 0 && screen.cursor_visible && !session.status().ended() && screen.cursor_col < lay.cols &&
      screen.cursor_row < lay.rows) {
    const ImVec2 a(lay.origin.x + static_cast<float>(screen.cursor_col) * lay.cell_w,
                   lay.origin.y + static_cast<float>(screen.cursor_row) * lay.cell_h);
    const ImVec2 b(a.x + lay.cell_w, a.y + lay.cell_h);
    const ImU32 cursor = to_imu32(term_colors::cursor);
    if (focused) {
      dl.AddRectFilled(a, b, cursor, pt(1));
      const VtRow* row = screen.absolute_row(screen.scrollback.size() + screen.cursor_row);
      if (row && screen.cursor_col < row->cells.size()) {
        char32_t ch = row->cells[screen.cursor_col].ch;
        if (ch != U' ') {
          std::string glyph;
          append_utf8(glyph, ch);
          dl.AddText(metrics.font.font, metrics.font.px, a, to_imu32(term_colors::background), glyph.data(),
                     glyph.data() + glyph.size());
        }
      }
    } else {
      dl.AddRect(a, b, cursor, pt(1), 0, pt(1));
    }
  }

  if (offset > 0) {
    const SizedFont hint_font = sized_font(FontFamily::Proportional, 12);
    const std::string text = scrollback_hint_text(offset);
    const ImVec2 size = measure_text(text, hint_font);
    const ImVec2 box_max(rect.right - pt(10), rect.top + pt(8) + size.y + pt(6));
    const ImVec2 box_min(box_max.x - size.x - pt(12), rect.top + pt(8));
    dl.AddRectFilled(box_min, box_max, to_imu32(term_colors::hint_box), pt(4));
    paint_text(&dl, ImVec2(box_min.x + pt(6), box_min.y + pt(3)), text, hint_font, IM_COL32_WHITE);
  }
  dl.PopClipRect();
  return resp;
}

}  // namespace calv
