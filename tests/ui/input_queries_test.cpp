#include "ui/input_queries.hpp"

#include <gtest/gtest.h>

using calv::FrameInput;
using calv::Key;
using calv::Modifiers;
namespace ev = calv::ev;

namespace {

ev::KeyEvent down(Key k, Modifiers m = {}, bool repeat = false) { return {k, true, repeat, m}; }
ev::KeyEvent up(Key k, Modifiers m = {}) { return {k, false, false, m}; }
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
  EXPECT_TRUE(calv::ctx_escape_pressed(frame({down(Key::Escape, {}, true)})));
  EXPECT_TRUE(calv::ctx_escape_pressed(frame({down(Key::Escape, kCtrlShift)})));
  EXPECT_TRUE(calv::ctx_enter_pressed(frame({down(Key::KeypadEnter)})));
  EXPECT_FALSE(calv::ctx_enter_pressed(frame({ev::Text{"\n"}})));
  // Outside a frame the no-argument forms answer false.
  EXPECT_FALSE(calv::ctx_escape_pressed());
  EXPECT_FALSE(calv::ctx_pointer_released());
}

TEST(InputQueries, ShortcutReadingsTable) {
  struct Case {
    const char* name;
    std::vector<calv::InputEvent> events;
    calv::ShortcutFlags flags;
    bool ctrl_k, ctrl_shift_k, ctrl_f1, ctrl_shift_h;
  };
  using F = calv::ShortcutFlags;
  const Case cases[] = {
      {"nothing", {}, F{}, false, false, false, false},
      {"ctrl+f", {down(Key::F, kCtrl)}, F{.ctrl_f = true}, false, false, false, false},
      {"ctrl+shift+f counts as ctrl+f", {down(Key::F, kCtrlShift)}, F{.ctrl_f = true}, false, false, false, false},
      {"f without ctrl", {down(Key::F)}, F{}, false, false, false, false},
      {"ctrl released before", {down(Key::N, kCtrl), up(Key::N, kCtrl), down(Key::L)}, F{.ctrl_n = true}, false, false, false, false},
      {"shift+delete counts as delete", {down(Key::Delete, kShift)}, F{.del = true}, false, false, false, false},
      {"enter f2 f11", {down(Key::Enter), down(Key::F2), down(Key::F11, kCtrl)}, F{.enter = true, .f2 = true, .f11 = true}, false, false, false, false},
      {"ctrl+d ctrl+b", {down(Key::D, kCtrl), down(Key::B, kCtrl, true)}, F{.ctrl_d = true, .ctrl_b = true}, false, false, false, false},
      {"ctrl+k", {down(Key::K, kCtrl)}, F{}, true, false, false, false},
      {"ctrl+shift+k", {down(Key::K, kCtrlShift)}, F{}, false, true, false, false},
      {"ctrl+f1 with shift", {down(Key::F1, kCtrlShift)}, F{}, false, false, true, false},
      {"ctrl+shift+h", {down(Key::H, kCtrlShift)}, F{}, false, false, false, true},
      {"ctrl+h without shift", {down(Key::H, kCtrl)}, F{}, false, false, false, false},
  };
  for (const auto& c : cases) {
    FrameInput in = frame(c.events);
    EXPECT_EQ(calv::ctx_shortcut_flags(in), c.flags) << c.name;
    auto k = calv::ctx_shortcut_ctrl_k(in);
    EXPECT_EQ(k.ctrl_k, c.ctrl_k) << c.name;
    EXPECT_EQ(k.ctrl_shift_k, c.ctrl_shift_k) << c.name;
    auto f1 = calv::ctx_shortcut_ctrl_f1(in);
    EXPECT_EQ(f1.ctrl_f1, c.ctrl_f1) << c.name;
    EXPECT_EQ(f1.ctrl_shift_h, c.ctrl_shift_h) << c.name;
  }
}

TEST(InputQueries, PointerReleaseNeedsAClickOfThatButton) {
  ev::PointerButtonEvent rel;
  rel.button = calv::PointerButton::Secondary;
  rel.pressed = false;
  rel.is_click = true;
  rel.click_count = 2;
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
