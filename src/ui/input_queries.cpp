/*
 * Answers questions about a frame's input by scanning its ordered event list. Key questions go
 * through any_key_press, which skips keys marked in the frame's consumed flags; pointer questions
 * walk the events themselves and ignore those flags. The forms without an input argument forward
 * to the others with the frame current on this thread. The flags are shared by the whole frame, so
 * a control that consumes a key changes what later callers see, and the order of calls matters.
 */
#include "ui/input_queries.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/input_pipeline.hpp"

namespace calv {

namespace {

// A key whose index lies past the flag array counts as not consumed, and ctx_consume_key ignores
// it in the same way.
bool consumed(const FrameInput& in, Key key) {
  const auto i = static_cast<std::size_t>(key);
  return i < in.consumed.size() && in.consumed[i];
}

// The flag belongs to the key, not to one event, so consuming a key hides all its presses in the
// frame, repeats included.
template <typename Pred>
bool any_key_press(const FrameInput& in, Pred pred) {
  for (const auto& e : in.events) {
    if (auto* k = std::get_if<ev::KeyEvent>(&e); k && k->pressed && !consumed(in, k->key) && pred(*k)) return true;
  }
  return false;
}

// The fallback is static because callers receive a reference that must outlive this call.
const FrameInput& current_or_empty() {
  static const FrameInput empty;
  const FrameInput* in = current_frame_input();
  return in ? *in : empty;
}

}  // namespace

bool ctx_escape_pressed(const FrameInput& in) {
  return any_key_press(in, [](const ev::KeyEvent& k) { return k.key == Key::Escape; });
}
bool ctx_escape_pressed() { return ctx_escape_pressed(current_or_empty()); }

bool ctx_pointer_released(const FrameInput& in, PointerButton button) {
  for (const auto& e : in.events) {
    if (auto* b = std::get_if<ev::PointerButtonEvent>(&e);
        b && b->button == button && !b->pressed && b->is_click) {
      return true;
    }
  }
  return false;
}
bool ctx_pointer_released(PointerButton button) {
  return ctx_pointer_released(current_or_empty(), button);
}

bool ctx_enter_pressed(const FrameInput& in) {
  return any_key_press(in, [](const ev::KeyEvent& k) {
    return k.key == Key::Enter || k.key == Key::KeypadEnter;
  });
}
bool ctx_enter_pressed() { return ctx_enter_pressed(current_or_empty()); }

// The flags are written through a const input, so code that only holds the frame read-only can
// still mark a key.
void ctx_consume_key(const FrameInput& in, Key key) {
  const auto i = static_cast<std::size_t>(key);
  if (i < in.consumed.size()) in.consumed[i] = true;
}
void ctx_consume_key(Key key) {
  if (const FrameInput* in = current_frame_input()) ctx_consume_key(*in, key);
}

bool ctx_take_enter() {
  const FrameInput* in = current_frame_input();
  if (!in || !ctx_enter_pressed(*in)) return false;
  // Both keys are marked because ctx_enter_pressed accepts either; with one left unmarked, a frame
  // holding both presses would trigger a second control.
  ctx_consume_key(*in, Key::Enter);
  ctx_consume_key(*in, Key::KeypadEnter);
  return true;
}

bool ctx_double_clicked(const FrameInput& in, PointerButton button) {
  for (const auto& e : in.events) {
    if (auto* b = std::get_if<ev::PointerButtonEvent>(&e);
        b && b->button == button && !b->pressed && b->is_click && b->click_count == 2) {
      return true;
    }
  }
  return false;
}
bool ctx_double_clicked(PointerButton button) {
  return ctx_double_clicked(current_or_empty(), button);
}

std::optional<Vec2> ctx_pressed_inside(const FrameInput& in) {
  bool released = false;
  for (const auto& e : in.events) {
    if (auto* b = std::get_if<ev::PointerButtonEvent>(&e); b && !b->pressed) released = true;
  }
  // The position is the frame's pointer_pos, not that of the release event, and the release need
  // not be a click: the end of a drag counts too.
  if (!released || !in.pointer_pos) return std::nullopt;
  return in.pointer_pos;
}
std::optional<Vec2> ctx_pressed_inside() { return ctx_pressed_inside(current_or_empty()); }

bool ctx_input_query(const FrameInput& in) { return in.fingers_down > 0; }
bool ctx_input_query() { return ctx_input_query(current_or_empty()); }

std::vector<std::string> filter_extensions(std::span<const std::string_view> extensions) {
  return {extensions.begin(), extensions.end()};
}

bool ctx_key_pressed(const FrameInput& in, Key key) {
  return any_key_press(in, [key](const ev::KeyEvent& k) { return k.key == key; });
}

bool ctx_ctrl_key_pressed(const FrameInput& in, Key key, ShiftRule rule) {
  // The modifiers are those held when the key went down, so a quick Ctrl+K whose Ctrl is
  // already released when the frame runs still counts.
  return any_key_press(in, [&](const ev::KeyEvent& k) {
    if (k.key != key || !k.mods.ctrl) return false;
    if (rule.shift && !k.mods.shift) return false;
    if (rule.no_shift && k.mods.shift) return false;
    return true;
  });
}

bool ctx_clicked(bool toolkit_clicked, const FrameInput& in) {
  if (!toolkit_clicked) return false;
  if (ImGuiContext* g = ImGui::GetCurrentContext()) {
    // LastItemData describes the item submitted last, so drawing anything between the widget and
    // this call would compare the wrong id. Keyboard activation brings no pointer release, which
    // is why it is accepted before the release test.
    ImGuiID id = g->LastItemData.ID;
    if (id != 0 && (g->NavActivatePressedId == id || g->NavActivateId == id)) return true;
  }
  return ctx_pointer_released(in, PointerButton::Primary);
}
bool ctx_clicked(bool toolkit_clicked) { return ctx_clicked(toolkit_clicked, current_or_empty()); }

}  // namespace calv
