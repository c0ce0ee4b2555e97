// Questions the screens ask about this frame's input. They read the shell's FrameInput
// (the same ordered events in the window, under the AI's virtual devices and in tests),
// count events without consuming them, and never look at ImGui's own key repeat. A key a
// field or dialog has acted on is consumed for the rest of the frame (ctx_consume_key):
// the key queries then answer as if it had not been pressed.
// The forms without an input argument read the frame being run on this thread and answer
// false outside a frame.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/frame_input.hpp"

namespace calv {

// At least one press of Escape in this frame (repeats included, any modifiers).
bool ctx_escape_pressed(const FrameInput& in);
bool ctx_escape_pressed();

// A release of `button` that completed a click (not a drag, not a long hold), anywhere.
bool ctx_pointer_released(const FrameInput& in, PointerButton button);
bool ctx_pointer_released(PointerButton button = PointerButton::Primary);

// A key-down of Enter (main or keypad) in this frame, repeats included.
bool ctx_enter_pressed(const FrameInput& in);
bool ctx_enter_pressed();

// Marks `key` as used for the rest of this frame: the key queries no longer see it.
void ctx_consume_key(const FrameInput& in, Key key);
void ctx_consume_key(Key key);
// Enter (main or keypad) pressed in this frame and not used yet; answering true uses it,
// so nothing drawn later in the frame acts on the same Enter. For the control that acts
// on Enter: call it only once the control is sure to act (after IsItemDeactivated...).
bool ctx_take_enter();

// A release of `button` ending the second click of a double click in this frame.
bool ctx_double_clicked(const FrameInput& in, PointerButton button);
bool ctx_double_clicked(PointerButton button = PointerButton::Primary);

// Where the pointer is when this frame's input holds the release of any pointer button
// with the pointer inside the window; nothing otherwise. The frame uses it to close a
// peeked ribbon on a click elsewhere.
std::optional<Vec2> ctx_pressed_inside(const FrameInput& in);
std::optional<Vec2> ctx_pressed_inside();

// Whether any finger is on a touch screen (tooltips then avoid the spot under the widget,
// where the finger is).
bool ctx_input_query(const FrameInput& in);
bool ctx_input_query();

// The file chooser's filters keep their own copies of the extensions.
std::vector<std::string> filter_extensions(std::span<const std::string_view> extensions);

// Any press of `key` in this frame, repeats included.
bool ctx_key_pressed(const FrameInput& in, Key key);
// A press of `key` made while Ctrl was held; with `shift` set Shift must be held too, with
// `no_shift` it must not be; otherwise Shift is not looked at.
struct ShiftRule {
  bool shift = false;
  bool no_shift = false;
};
bool ctx_ctrl_key_pressed(const FrameInput& in, Key key, ShiftRule rule = {});

// The click rule every button, menu entry and dialog button applies: the control counts
// as clicked when ImGui activated it by other means than the pointer (keyboard
// navigation), or when ImGui reports it clicked and this frame's input holds a primary
// release that completed a click. Call right after the ImGui item, passing what it
// returned.
bool ctx_clicked(bool toolkit_clicked, const FrameInput& in);
bool ctx_clicked(bool toolkit_clicked);

}  // namespace calv
