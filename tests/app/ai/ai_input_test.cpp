// The AI's virtual input enters the frame through the raw-input hook.
#include <algorithm>

#include "app/app_fixture.hpp"

namespace calv::testing {
namespace {

// The AI's virtual pointer enters through the raw-input hook, one batch per frame, into
// the same input the person's events use: its click selects an entry as a person's would.
TEST_F(AppFixture, AiInputBatchesDriveTheWindowOneFrameEach) {
  App& a = start();
  shell->step();
  shell->step();
  const UiElement* row = nullptr;
  for (const auto& e : a.drawn.ui_elements)
    if (e.label == "Passerelle Linux" && e.kind == "bouton") row = &e;
  ASSERT_NE(row, nullptr);
  Vec2 at = row->rect.center();
  auto batch = [](std::vector<InputEvent> events) { return AiInputItem::batch(std::move(events)); };
  auto button = [&](bool pressed) {
    ev::PointerButtonEvent e;
    e.pressed = pressed;
    e.pos = at;
    return e;
  };
  ev::PointerButtonEvent press = button(true), release = button(false);
  // A reply at the head goes out in the same frame as the batch behind it.
  auto shot = OneShot<AiJson>::make();
  a.ai.ai_input.push_back(AiInputItem::deferred_reply(std::move(shot.tx), AiJson{{"ok", true}}));
  a.ai.ai_input.push_back(batch({ev::PointerMoved{at}, press}));
  a.ai.ai_input.push_back(batch({release}));

  shell->step();
  auto sent = shot.rx.try_recv();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(*sent, (AiJson{{"ok", true}}));
  EXPECT_TRUE(a.ai.ai_frame);
  EXPECT_TRUE(shell->last_input().from_ai);
  EXPECT_EQ(a.ai.ai_input.size(), 1u);
  EXPECT_FALSE(a.nav.selected.has_value() &&
               std::find_if(a.doc.data->entries.begin(), a.doc.data->entries.end(), [&](const Entry& e) {
                 return e.id == *a.nav.selected && e.name == "Passerelle Linux";
               }) != a.doc.data->entries.end());
  EXPECT_TRUE(shell->frame_due());  // the rest of the queue asks for the next frame at once

  shell->step();
  EXPECT_TRUE(a.ai.ai_input.empty());
  ASSERT_TRUE(a.nav.selected.has_value());
  auto sel = std::find_if(a.doc.data->entries.begin(), a.doc.data->entries.end(),
                          [&](const Entry& e) { return e.id == *a.nav.selected; });
  EXPECT_EQ(sel->name, "Passerelle Linux");

  shell->step();  // nothing queued: a person's frame again
  EXPECT_FALSE(a.ai.ai_frame);
  EXPECT_FALSE(shell->last_input().from_ai);
}

}  // namespace
}  // namespace calv::testing
