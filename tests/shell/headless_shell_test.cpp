#include "shell/headless_shell.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <thread>

#include "shell/demo_client.hpp"
#include "ui/ui_driver.hpp"
#include "ui/ui_paint.hpp"

using namespace std::chrono_literals;
using calv::HeadlessOptions;
using calv::HeadlessShell;
using calv::InputEvent;
using calv::Key;
using calv::PointerButton;
using calv::testing::DemoClient;
namespace ev = calv::ev;
namespace vc = calv::vc;

namespace {

struct Fixture {
  DemoClient* client = nullptr;
  HeadlessShell shell;
  calv::UiDriver driver;
  Fixture()
      : shell(HeadlessOptions{}, [this](calv::ShellCreateContext& cc) {
          EXPECT_TRUE(cc.headless);
          EXPECT_TRUE(cc.waker);
          auto c = std::make_unique<DemoClient>();
          client = c.get();
          return c;
        }),
        driver(shell, [this]() -> const std::vector<calv::UiElement>& { return client->ui_elements; }) {
    shell.step();  // the first frame lays the controls out
  }
};

}  // namespace

TEST(HeadlessShell, ClickByLabelOnRecordedButton) {
  Fixture f;
  auto ok = f.driver.find("Valider", "bouton");
  ASSERT_TRUE(ok);
  EXPECT_GT(ok->rect.right - ok->rect.left, 100);
  ASSERT_TRUE(f.driver.click("Valider"));
  EXPECT_EQ(f.client->ok_clicks, 1);
  EXPECT_EQ(f.client->cancel_clicks, 0);
  // The label was recorded trimmed.
  ASSERT_TRUE(f.driver.click("Annuler"));
  EXPECT_EQ(f.client->cancel_clicks, 1);
  EXPECT_EQ(f.client->ok_clicks, 1);
  // Unknown labels and wrong kinds are reported, not clicked.
  auto missing = f.driver.click("Valider", "menu");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("Valider"), std::string::npos);
}

TEST(HeadlessShell, DragIsNotAClick) {
  Fixture f;
  // The drag stays on the button, so ImGui alone would report a click.
  ASSERT_TRUE(f.driver.drag("Valider", {40, 0}));
  EXPECT_EQ(f.client->toolkit_clicks, 1);
  EXPECT_EQ(f.client->ok_clicks, 0);
  // A press held too long is not a click either.
  auto el = f.driver.find("Valider");
  ASSERT_TRUE(el);
  auto p = el->rect.center();
  f.driver.frame({ev::PointerMoved{p}, f.driver.press(p), f.driver.release(p, PointerButton::Primary, 1.5)});
  EXPECT_EQ(f.client->toolkit_clicks, 2);
  EXPECT_EQ(f.client->ok_clicks, 0);
  // And a plain click still works afterwards.
  ASSERT_TRUE(f.driver.click("Valider"));
  EXPECT_EQ(f.client->ok_clicks, 1);
}

TEST(HeadlessShell, KeyboardActivationCountsWithoutPointer) {
  Fixture f;
  // An arrow key starts ImGui's keyboard navigation on the first button, Space activates it.
  f.driver.press_key(Key::Down);
  f.driver.press_key(Key::Space);
  f.driver.frame();
  // Which button navigation lands on is ImGui's business; the one activated counts.
  EXPECT_EQ(f.client->toolkit_clicks, 1);
  EXPECT_EQ(f.client->ok_clicks + f.client->cancel_clicks, 1);
}

TEST(HeadlessShell, EscapeAndEnterCountedOncePerFrame) {
  Fixture f;
  ev::KeyEvent esc{Key::Escape, true, false, {}};
  ev::KeyEvent esc_up{Key::Escape, false, false, {}};
  ev::KeyEvent esc_repeat{Key::Escape, true, true, {}};
  f.shell.step({esc, esc_repeat, esc_up, esc, esc_up});
  EXPECT_EQ(f.client->escape_frames, 1);
  f.shell.step();
  EXPECT_EQ(f.client->escape_frames, 1);  // a frame without key events answers false
  f.shell.step({ev::KeyEvent{Key::Escape, true, false, {true, true, false, false}}});
  EXPECT_EQ(f.client->escape_frames, 2);  // whatever the modifiers

  ev::KeyEvent enter{Key::Enter, true, false, {}};
  f.shell.step({enter, enter, ev::KeyEvent{Key::KeypadEnter, true, false, {}}});
  EXPECT_EQ(f.client->enter_frames, 1);
}

TEST(HeadlessShell, DoubleClickFromInjectedEvents) {
  Fixture f;
  ASSERT_TRUE(f.driver.click("Ligne double", "zone"));
  EXPECT_EQ(f.client->double_clicks, 0);  // a single click is not a double click
  f.shell.advance(1000ms);
  ASSERT_TRUE(f.driver.double_click("Ligne double", "zone"));
  EXPECT_EQ(f.client->double_clicks, 1);
  // Two clicks too far apart in time are two single clicks.
  f.shell.advance(1000ms);
  ASSERT_TRUE(f.driver.click("Ligne double", "zone"));
  f.shell.advance(500ms);
  ASSERT_TRUE(f.driver.click("Ligne double", "zone"));
  EXPECT_EQ(f.client->double_clicks, 1);
}

TEST(HeadlessShell, ReleaseArrivingWithItsPressIsHeldOneFrame) {
  Fixture f;
  auto el = f.driver.find("Valider");
  ASSERT_TRUE(el);
  auto p = el->rect.center();
  int frames = f.client->frames;
  f.shell.step({ev::PointerMoved{p}, f.driver.press(p), f.driver.release(p)});
  // Frame 1: the press only; ImGui sees the button down, no click yet.
  EXPECT_TRUE(f.client->mouse_down_seen);
  EXPECT_EQ(f.client->ok_clicks, 0);
  const auto& in1 = f.shell.last_input();
  ASSERT_EQ(in1.events.size(), 2u);
  EXPECT_TRUE(in1.buttons_down[0]);
  // The held release must not wait for more input: a frame is due at once.
  EXPECT_TRUE(f.shell.frame_due());
  f.shell.step();
  EXPECT_EQ(f.client->frames, frames + 2);
  const auto& in2 = f.shell.last_input();
  ASSERT_EQ(in2.events.size(), 1u);
  auto* rel = std::get_if<ev::PointerButtonEvent>(&in2.events[0]);
  ASSERT_TRUE(rel);
  EXPECT_FALSE(rel->pressed);
  EXPECT_TRUE(rel->is_click);
  EXPECT_EQ(f.client->ok_clicks, 1);
  EXPECT_FALSE(f.shell.frame_due());
}

TEST(HeadlessShell, ViewportCommandsRecordedAndCloseInterception) {
  Fixture f;
  bool cancel = true;
  f.client->extra = [&](calv::ShellFrame& frame) {
    if (frame.close_requested() && cancel) {
      frame.send(vc::CancelClose{});
      frame.send(vc::Minimize{});
    }
  };
  f.shell.step({ev::CloseRequested{}});
  EXPECT_FALSE(f.shell.exited());
  EXPECT_EQ(f.shell.count_commands<vc::CancelClose>(), 1);
  EXPECT_EQ(f.shell.count_commands<vc::Minimize>(), 1);
  EXPECT_EQ(f.client->exits, 0);

  // Full screen and screenshot: recorded; the picture supplied arrives next frame.
  f.client->extra = [&](calv::ShellFrame& frame) {
    if (f.client->frames == 3) {
      frame.send(vc::Fullscreen{true});
      frame.send(vc::Screenshot{});
    }
  };
  f.shell.step();
  ASSERT_EQ(f.shell.count_commands<vc::Fullscreen>(), 1);
  EXPECT_TRUE(std::get<vc::Fullscreen>(f.shell.commands()[2]).on);
  EXPECT_EQ(f.shell.screenshots_requested(), 1);
  calv::RgbaImage img;
  img.width = 2;
  img.height = 1;
  img.pixels = {1, 2, 3, 255, 4, 5, 6, 255};
  f.shell.supply_screenshot(img);
  EXPECT_EQ(f.shell.screenshots_requested(), 0);
  EXPECT_TRUE(f.client->screenshots.empty());
  f.shell.step();
  ASSERT_EQ(f.client->screenshots.size(), 1u);
  EXPECT_EQ(f.client->screenshots[0]->rgba_at(1, 0), 0x040506FFu);

  // Close from the client goes through the next frame as a close request; not refused
  // this time, it ends the shell and on_exit runs once.
  cancel = false;
  f.client->extra = [&](calv::ShellFrame& frame) {
    if (f.client->frames == 5) frame.send(vc::Close{});
  };
  f.shell.step();
  EXPECT_FALSE(f.shell.exited());
  EXPECT_TRUE(f.shell.frame_due());
  f.shell.step();
  EXPECT_TRUE(f.shell.exited());
  EXPECT_EQ(f.client->exits, 1);
  int frames = f.client->frames;
  f.shell.step();
  EXPECT_EQ(f.client->frames, frames);
}

TEST(HeadlessShell, QuitBypassesCloseInterception) {
  Fixture f;
  f.client->extra = [&](calv::ShellFrame& frame) {
    if (frame.close_requested()) frame.send(vc::CancelClose{});
  };
  f.shell.quit();
  EXPECT_TRUE(f.shell.exited());
  EXPECT_EQ(f.client->exits, 1);
}

TEST(HeadlessShell, WakerCoalescesRequestsFromWorkers) {
  Fixture f;
  EXPECT_FALSE(f.shell.frame_due());
  auto waker = f.shell.waker_handle();
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([waker] {
      for (int j = 0; j < 100; ++j) waker->request_repaint();
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(f.shell.wake_count(), 1u);
  EXPECT_TRUE(f.shell.frame_due());
  f.shell.step();
  EXPECT_FALSE(f.shell.frame_due());
  std::thread([waker] { waker->request_repaint_after(500ms); }).join();
  EXPECT_EQ(f.shell.wake_count(), 2u);
  EXPECT_FALSE(f.shell.frame_due());
  f.shell.advance(600ms);
  EXPECT_TRUE(f.shell.frame_due());
}

// A periodic check asks from every frame for a frame within its period: a frame already
// due by then serves it, so a burst of frames leaves one pending frame, not one per frame.
TEST(HeadlessShell, RequestWithinAddsNothingWhenAFrameIsDueByThen) {
  Fixture f;
  f.shell.settle();
  calv::Waker& w = f.shell.waker();
  ASSERT_FALSE(w.deadline());
  const auto now = [&] { return f.shell.clock().now_mono(); };
  for (int i = 0; i < 5; ++i) {
    w.request_repaint_within(5000ms);
    f.shell.advance(16ms);
  }
  ASSERT_TRUE(w.deadline());
  EXPECT_EQ(*w.deadline() - now(), 5000ms - 5 * 16ms) << "the first request stands alone";
  // The frame that serves it asks again, for a full period from then.
  f.shell.advance(5000ms);
  w.begin_frame(now());
  EXPECT_FALSE(w.deadline());
  w.request_repaint_within(5000ms);
  EXPECT_EQ(*w.deadline() - now(), 5000ms);
  // A shorter period than the pending frame's still comes first.
  w.request_repaint_within(500ms);
  EXPECT_EQ(*w.deadline() - now(), 500ms);
}

TEST(HeadlessShell, RawInputHookFeedsTheSameInput) {
  Fixture f;
  auto el = f.driver.find("Valider");
  ASSERT_TRUE(el);
  auto p = el->rect.center();
  bool injected = false;
  f.client->hook = [&](calv::FrameInput& in) {
    if (injected) return;
    injected = true;
    in.from_ai = true;
    in.events.emplace_back(std::in_place_type<ev::PointerMoved>, p);
    in.events.emplace_back(std::in_place_type<ev::PointerButtonEvent>, f.driver.press(p));
    in.events.emplace_back(std::in_place_type<ev::PointerButtonEvent>, f.driver.release(p));
  };
  f.shell.step();
  EXPECT_TRUE(f.shell.last_input().from_ai);
  f.shell.settle();
  EXPECT_EQ(f.client->ok_clicks, 1);
}

TEST(HeadlessShell, TextReachesImGuiField) {
  std::string typed;
  Fixture f;
  char buf[64] = "";
  bool focus = true;
  f.client->extra = [&](calv::ShellFrame&) {
    ImGui::SetNextWindowPos(ImVec2(500, 0));
    ImGui::Begin("champ");
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputText("##nom", buf, sizeof buf);
    ImGui::End();
    typed = buf;
  };
  f.shell.step();  // asks for the focus
  f.shell.step();  // the field is active from here on
  f.driver.type_text("Serveur é");
  f.driver.press_key(Key::Backspace);
  f.shell.step();
  EXPECT_EQ(typed, "Serveur ");
}

// A chord whose four key events reach the window together, as an X server delivers
// xdotool's "key ctrl+a" or a fast hand's: the field sees Ctrl+A with Ctrl down and selects
// everything, and what is typed next replaces it.
TEST(HeadlessShell, ChordWhoseModifierIsReleasedInTheSameBurstStillActs) {
  Fixture f;
  char buf[64] = "";
  bool focus = true;
  f.client->extra = [&](calv::ShellFrame&) {
    ImGui::SetNextWindowPos(ImVec2(500, 0));
    ImGui::Begin("champ");
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputText("##nom", buf, sizeof buf);
    ImGui::End();
  };
  f.shell.step();
  f.shell.step();
  f.driver.type_text("ancien texte");
  const calv::Modifiers ctrl{.ctrl = true};
  f.shell.step({ev::KeyEvent{Key::Unknown, true, false, ctrl}, ev::KeyEvent{Key::A, true, false, ctrl},
                ev::KeyEvent{Key::A, false, false, ctrl}, ev::KeyEvent{Key::Unknown, false, false, {}}});
  f.shell.settle();
  f.driver.type_text("neuf");
  f.shell.step();
  EXPECT_STREQ(buf, "neuf");
}

TEST(HeadlessShell, FontsChangedBetweenFramesAreRebuilt) {
  Fixture f;
  f.client->extra = [&](calv::ShellFrame& frame) {
    if (f.client->frames == 2) {
      frame.between_frames([] {
        ImFontConfig cfg;
        cfg.SizePixels = 26;
        ImGui::GetIO().Fonts->AddFontDefault(&cfg);
      });
    }
  };
  f.shell.step();
  EXPECT_FALSE(ImGui::GetIO().Fonts->IsBuilt());
  f.shell.step();
  EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 2);
}

// A widget that changes after it was drawn asks for another frame from inside its frame;
// the frame runner turns the request into a frame, once.
TEST(HeadlessShell, RepaintAskedByAWidgetRunsTheNextFrame) {
  Fixture f;
  f.shell.settle();
  ASSERT_FALSE(f.shell.frame_due());
  bool ask = true;
  f.client->extra = [&](calv::ShellFrame&) {
    if (ask) calv::request_ui_repaint();
  };
  f.shell.step();
  EXPECT_TRUE(f.shell.frame_due());
  ask = false;
  f.shell.step();
  EXPECT_FALSE(f.shell.frame_due());
}
