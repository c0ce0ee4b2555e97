#include "shell/input_pipeline.hpp"

#include <gtest/gtest.h>

using calv::InputPipeline;
using calv::PointerButton;
using calv::Vec2;
namespace ev = calv::ev;

namespace {

ev::PointerButtonEvent btn(bool pressed, Vec2 pos, double t, PointerButton b = PointerButton::Primary) {
  ev::PointerButtonEvent e;
  e.button = b;
  e.pressed = pressed;
  e.pos = pos;
  e.time = t;
  return e;
}

const ev::PointerButtonEvent* last_button(const calv::FrameInput& in) {
  const ev::PointerButtonEvent* out = nullptr;
  for (const auto& e : in.events) {
    if (auto* b = std::get_if<ev::PointerButtonEvent>(&e)) out = b;
  }
  return out;
}

calv::FrameInput take(InputPipeline& p) { return p.take_frame(0, 0.016f, {800, 600}, 1); }

}  // namespace

TEST(InputPipeline, SplitsBeforeSecondChangeOfAButtonOnly) {
  InputPipeline p;
  // Keys, text and other buttons do not split; the primary's release does.
  p.push(ev::PointerMoved{{10, 10}});
  p.push(btn(true, {10, 10}, 1.0));
  p.push(ev::KeyEvent{calv::Key::A, true, false, {}});
  p.push(btn(true, {10, 10}, 1.0, PointerButton::Secondary));
  p.push(btn(false, {10, 10}, 1.05));
  p.push(ev::Text{"x"});
  auto f1 = take(p);
  EXPECT_EQ(f1.events.size(), 4u);
  EXPECT_TRUE(f1.buttons_down[0]);
  EXPECT_TRUE(f1.buttons_down[1]);
  EXPECT_TRUE(p.has_pending());
  auto f2 = take(p);
  EXPECT_EQ(f2.events.size(), 2u);
  EXPECT_FALSE(f2.buttons_down[0]);
  EXPECT_FALSE(p.has_pending());
}

// A modifier's release after a press waits for the next frame, which thus sees the press
// with the modifiers it was made with; without a press the changes go together.
TEST(InputPipeline, ModifierChangeAfterAPressWaitsForTheNextFrame) {
  InputPipeline p;
  const calv::Modifiers ctrl{.ctrl = true}, none{};
  p.push(ev::KeyEvent{calv::Key::Unknown, true, false, ctrl});
  p.push(ev::KeyEvent{calv::Key::A, true, false, ctrl});
  p.push(ev::KeyEvent{calv::Key::A, false, false, ctrl});
  p.push(ev::KeyEvent{calv::Key::Unknown, false, false, none});
  auto f1 = take(p);
  EXPECT_EQ(f1.events.size(), 3u);
  EXPECT_TRUE(f1.modifiers.ctrl);
  auto f2 = take(p);
  EXPECT_EQ(f2.events.size(), 1u);
  EXPECT_FALSE(f2.modifiers.ctrl);
  // Modifiers pressed and released alone stay in one frame, and so do presses that each
  // carry their own.
  p.push(ev::KeyEvent{calv::Key::Unknown, true, false, ctrl});
  p.push(ev::KeyEvent{calv::Key::Unknown, false, false, none});
  EXPECT_EQ(take(p).events.size(), 2u);
  p.push(ev::KeyEvent{calv::Key::B, true, false, ctrl});
  p.push(ev::KeyEvent{calv::Key::F, true, false, calv::Modifiers{.ctrl = true, .shift = true}});
  EXPECT_EQ(take(p).events.size(), 2u);
  EXPECT_FALSE(p.has_pending());
}

// A move right after a press or a release waits for the next frame: the button's change
// is seen where it happened (the second release of a double click on a divider, the pointer
// moving off at once).
TEST(InputPipeline, MoveRightAfterAPressOrAReleaseWaitsForTheNextFrame) {
  for (const bool pressed : {true, false}) {
    SCOPED_TRACE(pressed ? "press" : "release");
    InputPipeline p;
    if (!pressed) {
      p.push(btn(true, {10, 10}, 1.0));
      (void)take(p);
    }
    p.push(btn(pressed, {10, 10}, 1.05));
    p.push(ev::PointerMoved{{12, 10}});
    p.push(ev::PointerMoved{{14, 10}});
    auto f1 = take(p);
    EXPECT_EQ(f1.events.size(), 1u);
    EXPECT_EQ(f1.pointer_pos, (Vec2{10, 10}));
    auto f2 = take(p);  // once the button's change is past, moves flow freely
    EXPECT_EQ(f2.events.size(), 2u);
    EXPECT_EQ(f2.pointer_pos, (Vec2{14, 10}));
  }
}

TEST(InputPipeline, ClickRulesTable) {
  struct Case {
    const char* name;
    Vec2 release_pos;
    Vec2 moved_via;
    double held;
    bool click;
  };
  const Case cases[] = {
      {"still", {100, 100}, {100, 100}, 0.1, true},
      {"small wobble", {103, 102}, {104, 100}, 0.1, true},
      {"drag away", {140, 100}, {140, 100}, 0.1, false},
      {"drag and back", {100, 100}, {130, 100}, 0.1, false},
      {"held too long", {100, 100}, {100, 100}, 1.2, false},
  };
  for (const auto& c : cases) {
    InputPipeline p;
    p.push(ev::PointerMoved{{100, 100}});
    p.push(btn(true, {100, 100}, 5.0));
    take(p);
    p.push(ev::PointerMoved{c.moved_via});
    p.push(btn(false, c.release_pos, 5.0 + c.held));
    auto f = take(p);
    auto* r = last_button(f);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->is_click, c.click) << c.name;
    EXPECT_EQ(r->click_count, c.click ? 1 : 0) << c.name;
  }
}

TEST(InputPipeline, CountsDoubleAndTripleClicks) {
  InputPipeline p;
  double t = 10;
  auto click = [&](Vec2 pos, double gap) {
    t += gap;
    p.push(btn(true, pos, t));
    p.push(btn(false, pos, t + 0.05));
    take(p);
    auto f = take(p);
    return last_button(f)->click_count;
  };
  EXPECT_EQ(click({50, 50}, 0), 1);
  EXPECT_EQ(click({51, 50}, 0.2), 2);
  EXPECT_EQ(click({51, 50}, 0.2), 3);
  EXPECT_EQ(click({51, 50}, 0.5), 1);   // too slow
  EXPECT_EQ(click({90, 50}, 0.1), 1);   // too far from the first
  EXPECT_EQ(click({90, 50}, 0.1), 2);
}

TEST(InputPipeline, FocusLossForgetsModifiersButTheHeldButtonStillClicks) {
  InputPipeline p;
  p.push(ev::KeyEvent{calv::Key::Unknown, true, false, {true, false, false, false}});
  auto press = btn(true, {1, 1}, 0);
  press.mods.ctrl = true;
  p.push(press);
  auto f1 = take(p);
  EXPECT_TRUE(f1.modifiers.ctrl);
  // The focus goes and comes back while the button is held (as a window manager does on
  // a click into an inactive window): the release still comes to the window, and ImGui,
  // which never forgot the press, counts the click; so do the queries.
  p.push(ev::Focus{false});
  auto f2 = take(p);
  EXPECT_FALSE(f2.focused);
  EXPECT_TRUE(f2.buttons_down[0]);
  EXPECT_FALSE(f2.modifiers.ctrl);
  p.push(ev::Focus{true});
  p.push(btn(false, {1, 1}, 0.1));
  auto f3 = take(p);
  EXPECT_TRUE(f3.focused);
  EXPECT_FALSE(f3.buttons_down[0]);
  ASSERT_NE(last_button(f3), nullptr);
  EXPECT_TRUE(last_button(f3)->is_click);
}

TEST(InputPipeline, PressWhoseReleaseWasLostIsPrecededByAReleaseThatIsNoClick) {
  InputPipeline p;
  p.push(ev::PointerMoved{{5, 5}});
  p.push(btn(true, {5, 5}, 0));
  take(p);
  // The release never came; the next click arrives whole.
  p.push(ev::PointerMoved{{40, 40}});
  p.push(btn(true, {40, 40}, 1.0));
  p.push(btn(false, {40, 40}, 1.05));
  auto f1 = take(p);
  ASSERT_NE(last_button(f1), nullptr);
  EXPECT_FALSE(last_button(f1)->pressed);
  EXPECT_FALSE(last_button(f1)->is_click);
  EXPECT_FALSE(f1.buttons_down[0]);
  EXPECT_TRUE(p.has_pending());
  auto f2 = take(p);
  ASSERT_NE(last_button(f2), nullptr);
  EXPECT_TRUE(last_button(f2)->pressed);
  EXPECT_TRUE(f2.buttons_down[0]);
  auto f3 = take(p);
  ASSERT_NE(last_button(f3), nullptr);
  EXPECT_TRUE(last_button(f3)->is_click);
  EXPECT_EQ(last_button(f3)->click_count, 1);
  EXPECT_FALSE(p.has_pending());
}

// What follows a Tab waits for the focus to move: the rest of the Tab's frame and the whole
// next frame carry none of it, and it comes whole, in order, in the frame after. Shift held
// for Shift+Tab still goes with the Tab.
TEST(InputPipeline, KeysAndTextAfterATabWaitForTheFocusToMove) {
  const calv::Modifiers shift{.shift = true}, none{};
  struct Case {
    const char* name;
    bool same_frame;  // the text is queued with the Tab, or arrives after the Tab's frame
  };
  for (const Case c : {Case{"queued with the Tab", true}, Case{"arrives right after", false}}) {
    SCOPED_TRACE(c.name);
    InputPipeline p;
    p.push(ev::KeyEvent{calv::Key::Unknown, true, false, shift});
    p.push(ev::KeyEvent{calv::Key::Tab, true, false, shift});
    p.push(ev::KeyEvent{calv::Key::Tab, false, false, shift});
    auto rest = [&] {
      p.push(ev::KeyEvent{calv::Key::Unknown, false, false, none});
      p.push(ev::Text{"1"});
      p.push(ev::KeyEvent{calv::Key::Backspace, true, false, none});
      p.push(ev::Text{"27.0.0.1"});
    };
    if (c.same_frame) rest();
    auto tab = take(p);
    ASSERT_EQ(tab.events.size(), 3u);
    EXPECT_TRUE(tab.modifiers.shift) << "Shift+Tab is seen with Shift";
    if (!c.same_frame) rest();
    EXPECT_TRUE(p.has_pending());
    auto moving = take(p);
    EXPECT_TRUE(moving.events.empty());
    auto typed = take(p);
    ASSERT_EQ(typed.events.size(), 4u);
    EXPECT_EQ(std::get<ev::Text>(typed.events[1]).text, "1");
    EXPECT_EQ(std::get<ev::Text>(typed.events[3]).text, "27.0.0.1");
    EXPECT_FALSE(p.has_pending());
  }
}

// A wait asked from inside a frame holds the next frame's events, and however often it is
// asked, input flows again after a few frames.
TEST(InputPipeline, AskedWaitHoldsOneFrameAndNeverForGood) {
  InputPipeline p;
  p.hold_next_frame();
  p.push(ev::Text{"a"});
  EXPECT_TRUE(take(p).events.empty());
  EXPECT_EQ(take(p).events.size(), 1u);
  p.push(ev::Text{"b"});
  int frames = 0;
  while (p.has_pending() && frames < 10) {
    p.hold_next_frame();
    (void)take(p);
    ++frames;
  }
  EXPECT_FALSE(p.has_pending());
  EXPECT_LE(frames, 4);
}
