// The AI's virtual input enters the frame through the raw-input hook.
#include <algorithm>

#include "app/ai/ai_input.hpp"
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

// A click of the AI lands however slow the window's frames are: every frame here takes
// 0.9 s of the shell's clock, longer than a click may be held, and the click still selects
// the row, the double click still opens the folder, and every frame of the click is the AI's.
TEST_F(AppFixture, AiClicksLandWhenEveryFrameIsSlow) {
  struct Case {
    const char* row;
    bool twice;
  };
  for (const Case c : {Case{"Passerelle Linux", false}, Case{"Recette", true}}) {
    SCOPED_TRACE(c.row);
    App& a = start();
    shell->step();
    shell->step();
    const UiElement* row = nullptr;
    for (const auto& e : a.drawn.ui_elements)
      if (e.label == c.row && e.kind == "bouton") row = &e;
    ASSERT_NE(row, nullptr);
    const auto folder = std::find_if(a.doc.data->entries.begin(), a.doc.data->entries.end(),
                                     [&](const Entry& e) { return e.name == c.row; });
    ASSERT_NE(folder, a.doc.data->entries.end());
    const std::uint64_t id = folder->id;
    const bool was_open = a.nav.expanded.contains(id);

    auto reply = OneShot<AiJson>::make();
    queue_ai_click(a.ai, PointerButton::Primary, c.twice, row->rect.center(), std::move(reply.tx), AiJson{{"clicked", c.row}});
    std::optional<AiJson> sent;
    for (int frame = 0; frame < 20 && !sent; ++frame) {
      shell->advance(std::chrono::milliseconds(900));
      shell->step();
      // Until the reply, every frame carries the AI's input (a person's frame lets the
      // AI confirm what only a person may).
      if (auto r = reply.rx.try_recv()) {
        sent = std::move(*r);
      } else {
        EXPECT_TRUE(shell->last_input().from_ai) << "frame " << frame;
      }
    }
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ((*sent)["result"]["clicked"], c.row);
    EXPECT_EQ(a.nav.selected, std::optional<std::uint64_t>(id));
    if (c.twice) {
      EXPECT_NE(a.nav.expanded.contains(id), was_open);
    }
    shell.reset();
  }
}

}  // namespace
}  // namespace calv::testing
