/*
 * Checks the key and pointer queries against hand-built frames, so no window or GUI context is
 * needed. Small helpers make key events and wrap them in a FrameInput, which each query then scans
 * for a matching event. The forms without a frame argument are called here with no frame current.
 */
#include "ui/input_queries.hpp"

#include <gtest/gtest.h>

using calv::FrameInput;
using calv::Key;
using calv::Modifiers;
namespace ev = calv::ev;

namespace {

ev::KeyEvent down(Key k, Modifiers m = {}, bool repeat = false) { return {k, true, repeat, m}; }
ev::KeyEvent up(Key k, Modifiers m = {}) { return {k, false, false, m}; }
// The first flag is Ctrl and the second Shift.
constexpr Modifiers kCtrl{true, false, false, false};
constexpr Modifiers kCtrlShift{true, true, false, false};
constexpr Modifiers kShift{false, true, false, false};

FrameInput frame(std::vector<calv::InputEvent> events) {
  FrameInput in;
  in.events = std::move(events);
  return in;
}

}  // namespace

TEST(InputQueries, EscapeEnterAndKeys) {
  EXPECT_FALSE(calv::ctx_escape_pressed(frame({})));
  EXPECT_FALSE(calv::ctx_escape_pressed(frame({up(Key::Escape)})));  // a release alone is no press
  // A key held down counts too: auto-repeat events answer true, whatever the modifiers.
  EXPECT_TRUE(calv::ctx_escape_pressed(frame({down(Key::Escape, {}, true)})));
  EXPECT_TRUE(calv::ctx_escape_pressed(frame({down(Key::Escape, kCtrlShift)})));
  EXPECT_TRUE(calv::ctx_enter_pressed(frame({down(Key::KeypadEnter)})));
  // Enter is recognised by its key event, so a newline arriving as text does not count.
  EXPECT_FALSE(calv::ctx_enter_pressed(frame({ev::Text{"\n"}})));
  // Outside a frame the no-argument forms answer false.
  EXPECT_FALSE(calv::ctx_escape_pressed());
  EXPECT_FALSE(calv::ctx_pointer_released());
}

TEST(InputQueries, PointerReleaseNeedsAClickOfThatButton) {
  ev::PointerButtonEvent rel;
  rel.button = calv::PointerButton::Secondary;
  rel.pressed = false;
  rel.is_click = true;
  rel.click_count = 2;
  // The frame holds its own copy of the event, so the later edits to rel leave this one a double
  // click.
  FrameInput in = frame({rel});
  EXPECT_TRUE(calv::ctx_pointer_released(in, calv::PointerButton::Secondary));
  EXPECT_FALSE(calv::ctx_pointer_released(in, calv::PointerButton::Primary));
  EXPECT_TRUE(calv::ctx_double_clicked(in, calv::PointerButton::Secondary));
  rel.is_click = false;  // a drag's release
  rel.click_count = 0;
  EXPECT_FALSE(calv::ctx_pointer_released(frame({rel}), calv::PointerButton::Secondary));
  rel.is_click = true;
  rel.click_count = 3;  // a triple click is not a double click
  EXPECT_FALSE(calv::ctx_double_clicked(frame({rel}), calv::PointerButton::Secondary));
  // Without ImGui context the click rule rests on the pointer alone.
  EXPECT_FALSE(calv::ctx_clicked(false, in));
}
