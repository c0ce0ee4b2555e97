// The shortcuts, about, AI-help and AI authorisation dialogs.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/dialogs/info_dialogs.hpp"
#include "widgets/harness.hpp"

namespace calv::testing {
namespace {

using InfoDialogs = DialogsFixture;

// Requests are grouped by identity, not by label: allowing one answers every waiting request of
// the same program, while a refusal answers just the first in the queue.
TEST_F(InfoDialogs, AiHelloAnswersByProgramAndIgnoresTheAi) {
  start_on(tree());
  std::vector<std::pair<std::string, std::string>> replies;  // label, json
  auto client = [&](std::string label, std::string identity) {
    // The callback runs long after this helper has returned, so it keeps its own copy of the
    // label; replies belongs to the test and is shared by reference.
    return PendingAiClient{label, std::move(identity), [&replies, label](bool allowed) {
                             // The reply line the control server then writes for it.
                             replies.emplace_back(label, allowed ? R"({"ok":true})" : R"({"ok":false})");
                           }};
  };
  app->dialogs.pending_ai_clients.push_back(client("Claude 1", "claude"));
  app->dialogs.pending_ai_clients.push_back(client("Autre", "autre"));
  app->dialogs.pending_ai_clients.push_back(client("Claude 2", "claude"));
  settle();
  // This click takes the AI's input path and the one below the person's. It comes first, while all
  // three requests still wait, so any effect would show in the replies or the queue.
  ai_click("Autoriser");
  EXPECT_TRUE(replies.empty()) << "the AI cannot authorise itself";
  EXPECT_EQ(app->dialogs.pending_ai_clients.size(), 3u);
  ASSERT_TRUE(ui->click("Autoriser"));
  // One click answers Claude 1 and Claude 2 in queue order and steps over Autre, which sits
  // between them under another identity.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (std::pair<std::string, std::string>{"Claude 1", R"({"ok":true})"}));
  EXPECT_EQ(replies[1], (std::pair<std::string, std::string>{"Claude 2", R"({"ok":true})"}));
  EXPECT_TRUE(logged("Pilotage IA autorisé : Claude 1"));
  ASSERT_EQ(app->dialogs.pending_ai_clients.size(), 1u);
  EXPECT_EQ(app->dialogs.pending_ai_clients.front().label, "Autre");
  // A second request with the same identity as Autre shows that Escape, which counts as a refusal,
  // does not spread to the group as a permission does.
  app->dialogs.pending_ai_clients.push_back(client("Autre bis", "autre"));
  settle();
  ui->press_key(Key::Escape);
  settle();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2], (std::pair<std::string, std::string>{"Autre", R"({"ok":false})"}));
  EXPECT_TRUE(logged("Pilotage IA refusé : Autre"));
  EXPECT_EQ(app->dialogs.pending_ai_clients.size(), 1u) << "a refusal answers only the first";
}

// In a window lower than the list of shortcuts the card stays inside the window and its body
// scrolls to the last row under the wheel; in a tall window nothing scrolls.
TEST(ShortcutsDialog, BodyScrollsWithinALowWindow) {
  for (const Vec2 size : {Vec2{1024, 560}, Vec2{1440, 1400}}) {
    SCOPED_TRACE(size.y);
    Harness h(size);
    h.client->dialogs = [] { show_shortcuts_dialog(); };
    // ImGui fits window sizes from the contents of earlier frames, so the layout needs a few
    // frames before it can be measured.
    for (int i = 0; i < 4; ++i) h.driver->frame();
    const ImGuiWindow* card = nullptr;
    const ImGuiWindow* body = nullptr;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      // ImGui keeps windows in its list after they stop being drawn; only the active ones belong
      // to this frame.
      if (!w->Active) continue;
      const std::string_view name(w->Name);
      // A child window's name contains its parent's, so the scrolling body also matches "##card"
      // and has to be ruled out by its own name.
      if (name.find("##card") != std::string_view::npos && name.find("raccourcis") == std::string_view::npos) card = w;
      if (name.find("##raccourcis_corps") != std::string_view::npos) body = w;
    }
    ASSERT_TRUE(card);
    ASSERT_TRUE(body);
    EXPECT_GE(card->Pos.y, 0);
    EXPECT_LE(card->Pos.y + card->Size.y, size.y);
    const std::string last_row(shortcut_groups().back().rows.back().second);
    if (size.y > 1000) {
      EXPECT_EQ(body->ScrollMax.y, 0) << "a tall window shows the whole list";
      continue;
    }
    ASSERT_GT(body->ScrollMax.y, 0);
    auto last = h.driver->find(last_row, "réglage");
    ASSERT_TRUE(last);
    EXPECT_GT(last->rect.bottom, card->Pos.y + card->Size.y) << "the last row starts out of sight";
    // The wheel scrolls the window under the pointer, so the pointer is held at the centre of the
    // body.
    const Vec2 over{body->Pos.x + body->Size.x / 2, body->Pos.y + body->Size.y / 2};
    // Thirty notches are meant to be more than the list needs; ImGui clamps the excess at
    // ScrollMax, which the equality below relies on.
    for (int i = 0; i < 30; ++i) h.driver->frame({ev::PointerMoved{over}, ev::Wheel{{0, -1}, {}}});
    // A scroll takes effect when the window is next begun, so one more frame is drawn before
    // positions are read.
    h.driver->frame();
    EXPECT_EQ(body->Scroll.y, body->ScrollMax.y);
    // Looked up again because the rectangle found earlier dates from before the scrolling.
    last = h.driver->find(last_row, "réglage");
    ASSERT_TRUE(last);
    EXPECT_LE(last->rect.bottom, body->Pos.y + body->Size.y) << "scrolled, the last row shows";
  }
}

// Each dialog is closed before the next opens, so that a key or click reaches the one under test:
// Escape for the shortcuts, a click near the window's corner, beside the card, for the about box.
TEST_F(InfoDialogs, ShortcutsAboutAndAiHelp) {
  start_on(tree());
  app->dialogs.show_shortcuts = true;
  settle();
  for (const ShortcutGroup& g : shortcut_groups())
    for (const auto& [key, action] : g.rows) EXPECT_EQ(count(action, "réglage"), 1) << action;
  ui->press_key(Key::Escape);
  settle();
  EXPECT_FALSE(app->dialogs.show_shortcuts);
  app->dialogs.show_about = true;
  settle();
  ui->click_at(Vec2{6, 6});
  settle();
  EXPECT_FALSE(app->dialogs.show_about);
  // The program path is quoted so that a folder name with spaces stays one argument in a shell.
  EXPECT_EQ(mcp_register_command("/usr/bin/calvanesse"), "claude mcp add connexions -- \"/usr/bin/calvanesse\" --mcp");
  // Control is switched on first, so the click below can only turn it off; the switch's label
  // changes with the state, which is why the old text is not searched for afterwards.
  app->set_ai_control(true);
  app->dialogs.show_ai_help = true;
  settle();
  settle();
  ASSERT_EQ(count("Activé : une IA autorisée peut piloter la fenêtre."), 1);
  ASSERT_TRUE(ui->click("Activé : une IA autorisée peut piloter la fenêtre.", "interrupteur"));
  settle();
  EXPECT_FALSE(app->ai.ai_enabled);
  EXPECT_EQ(count("Désactivé."), 1);
}

}  // namespace
}  // namespace calv::testing
