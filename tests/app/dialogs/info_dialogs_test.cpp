// The shortcuts, about, AI-help and AI authorisation dialogs.
#include <gtest/gtest.h>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/dialogs/info_dialogs.hpp"

namespace calv::testing {
namespace {

using InfoDialogs = DialogsFixture;

TEST_F(InfoDialogs, AiHelloAnswersByProgramAndIgnoresTheAi) {
  start_on(tree());
  std::vector<std::pair<std::string, std::string>> replies;  // label, json
  auto client = [&](std::string label, std::string identity) {
    return PendingAiClient{label, std::move(identity), [&replies, label](std::string_view json) {
                             replies.emplace_back(label, std::string(json));
                           }};
  };
  app->dialogs.pending_ai_clients.push_back(client("Claude 1", "claude"));
  app->dialogs.pending_ai_clients.push_back(client("Autre", "autre"));
  app->dialogs.pending_ai_clients.push_back(client("Claude 2", "claude"));
  settle();
  ai_click("Autoriser");
  EXPECT_TRUE(replies.empty()) << "the AI cannot authorise itself";
  EXPECT_EQ(app->dialogs.pending_ai_clients.size(), 3u);
  ASSERT_TRUE(ui->click("Autoriser"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], (std::pair<std::string, std::string>{"Claude 1", R"({"ok":true})"}));
  EXPECT_EQ(replies[1], (std::pair<std::string, std::string>{"Claude 2", R"({"ok":true})"}));
  EXPECT_TRUE(logged("Pilotage IA autorisé : Claude 1"));
  ASSERT_EQ(app->dialogs.pending_ai_clients.size(), 1u);
  EXPECT_EQ(app->dialogs.pending_ai_clients.front().label, "Autre");
  app->dialogs.pending_ai_clients.push_back(client("Autre bis", "autre"));
  settle();
  ui->press_key(Key::Escape);
  settle();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2], (std::pair<std::string, std::string>{"Autre", R"({"ok":false})"}));
  EXPECT_TRUE(logged("Pilotage IA refusé : Autre"));
  EXPECT_EQ(app->dialogs.pending_ai_clients.size(), 1u) << "a refusal answers only the first";
}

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
  EXPECT_EQ(mcp_register_command("/usr/bin/calvanesse"), "claude mcp add connexions -- \"/usr/bin/calvanesse\" --mcp");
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
