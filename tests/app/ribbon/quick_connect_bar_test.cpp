// The quick-connect bar hands its text and kind over: Enter in the address field or the
// "Connecter" button asks for a connection once; the selector offers the seven kinds.
#include <gtest/gtest.h>

#include <imgui.h>

#include "app/ribbon/quick_connect_bar.hpp"
#include "app/ribbon/ribbon.hpp"
#include "shell/headless_shell.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

// Drives the quick-connect bar on its own, without the App around it. Each frame RibbonClient
// draws the ribbon from its own fields, lets it write the text and kind back into them, and counts
// the QuickConnect actions it pushed. The fixture hosts that client in a headless shell, and its
// UiDriver finds the controls in the element list the frame has just filled. A test clicks or
// types through the driver, then reads the client's fields.
struct RibbonClient : ShellClient {
  RibbonState state;
  std::uint8_t tab = 0;
  EntryKind kind = EntryKind::Rdp;
  std::string input;
  Settings settings;
  RibbonView view;
  RibbonMenus menus;
  std::vector<UiElement> elements;
  int submits = 0;
  void update(ShellFrame&) override {
    ui_elements_frame_start(elements);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("ribbon", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // The list starts empty in each frame, so a request is counted once, in the frame that pushed
    // it; `submits` adds up over the frames.
    std::vector<Action> actions;
    RibbonInput in{state, tab, kind, input, &settings, view, menus, elements};
    show_ribbon(in, actions);
    for (const Action& a : actions) submits += std::holds_alternative<act::QuickConnect>(a);
    ImGui::End();
    ui_elements_frame_end(elements);
  }
};

struct QuickConnectBar : ::testing::Test {
  // Borrowed: the factory hands the client over to the shell, so this is usable only while the
  // shell lives.
  RibbonClient* client = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  // Declared after the shell it refers to, so it is destroyed before it.
  std::unique_ptr<UiDriver> ui;
  void SetUp() override {
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [this](ShellCreateContext&) {
      auto c = std::make_unique<RibbonClient>();
      client = c.get();
      return c;
    });
    // Fills the element list, which is empty until a first frame has been drawn.
    shell->step();
    ui = std::make_unique<UiDriver>(*shell, [this]() -> const std::vector<UiElement>& { return client->elements; });
  }
};

TEST_F(QuickConnectBar, EnterInTheFieldAndTheButtonAskOnce) {
  ASSERT_TRUE(ui->click("Connexion rapide").has_value());
  ui->type_text("  admin@srv01:2222  ");
  EXPECT_EQ(client->submits, 0);
  ui->press_key(Key::Enter);
  shell->step();
  EXPECT_EQ(client->submits, 1);
  EXPECT_EQ(client->input, "  admin@srv01:2222  ") << "the text stays after connecting";
  ASSERT_TRUE(ui->click("Connecter").has_value());
  // The count is cumulative: one from Enter and one from the button.
  EXPECT_EQ(client->submits, 2);
  // A click elsewhere takes the focus away without Enter: nothing is asked.
  ASSERT_TRUE(ui->click("Connexion rapide").has_value());
  ui->click_at(Vec2{700, 500});
  shell->step();
  EXPECT_EQ(client->submits, 2);
}

TEST_F(QuickConnectBar, SelectorOffersTheSevenKindsAndHints) {
  ASSERT_TRUE(ui->find("RDP", "choix").has_value());
  ASSERT_TRUE(ui->click("RDP", "choix").has_value());
  shell->step();
  for (const QuickKindOption& o : quick_kind_options()) EXPECT_TRUE(ui->find(o.menu_item, "menu").has_value()) << o.menu_item;
  ASSERT_TRUE(ui->click("Terminal SSH", "menu").has_value());
  EXPECT_EQ(client->kind, EntryKind::Ssh);
  shell->step();
  EXPECT_TRUE(ui->find("SSH", "choix").has_value());
  EXPECT_EQ(quick_connect_hint(EntryKind::RustDesk), "ID RustDesk : 123 456 789");
  EXPECT_EQ(quick_connect_hint(EntryKind::Ssh), "Connexion rapide : utilisateur@hôte:port");
  EXPECT_EQ(quick_kind_short_label(EntryKind::PowerShell), "PS");
  EXPECT_EQ(quick_kind_short_label(EntryKind::Folder), "Web") << "a kind the menu does not offer";
  EXPECT_EQ(quick_kind_options().size(), 7u);
}

}  // namespace
}  // namespace calv::testing
