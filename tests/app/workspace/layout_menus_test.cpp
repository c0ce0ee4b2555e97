// The mosaic menu under the session bar's "Scinder l'écran", and the workspaces menu drawn
// under a button of a bare window: what they list, what a click pushes, when they close.
#include <imgui.h>

#include "app/workspace/layout_menus.hpp"
#include "ui/ui_paint.hpp"
#include "app/workspace/workspace_fixture.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

using Ids = std::vector<std::optional<std::uint64_t>>;

TEST_F(WorkspaceFixture, MosaicMenuUnderTheSessionBarAppliesAPreset) {
  App& a = started();
  UiDriver ui(*shell, [&]() -> const std::vector<UiElement>& { return a.drawn.ui_elements; });
  std::uint64_t s1 = add_session(entry_id(0)).id, s2 = add_session(entry_id(1)).id;
  show(s1);
  shell->step();
  ASSERT_TRUE(ui.click("Scinder l'écran"));
  shell->step();
  for (const char* label : {"Côte à côte", "L'une au-dessus de l'autre", "Trois colonnes", "Grille 2 × 2",
                            "Principale + 2"})
    EXPECT_TRUE(ui.find(label, "menu")) << label;
  EXPECT_FALSE(ui.find("Redimensionner équitablement"));  // only with the mosaic on
  ASSERT_TRUE(ui.click("Côte à côte", "menu"));
  EXPECT_EQ(collect_leaves(*a.mosaic.layout), (Ids{s1, s2}));
  shell->step();
  EXPECT_FALSE(ui.find("Grille 2 × 2", "menu")) << "the menu closes on its click";
}

// A window with one button and the workspaces menu hanging under it.
struct MenuClient : ShellClient {
  WorkspaceRows rows;
  std::string name;
  bool can_save = true;
  std::vector<Action> actions;
  std::vector<UiElement> elements;
  void update(ShellFrame&) override {
    ui_elements_frame_start(elements);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("menus", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPos(ImVec2(20, 20));
    const bool clicked = ImGui::Button("Espaces", ImVec2(100, 30));
    record_ui_element("Espaces", UiKind::Button, to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    show_workspaces_menu(MenuButton{to_rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), clicked}, rows, name,
                         can_save, actions);
    ImGui::End();
    ui_elements_frame_end(elements);
  }
};

struct WorkspacesMenu : ::testing::Test {
  MenuClient* client = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  std::unique_ptr<UiDriver> ui;
  void SetUp() override {
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext&) {
      auto c = std::make_unique<MenuClient>();
      client = c.get();
      return c;
    });
    ui = std::make_unique<UiDriver>(*shell, [&]() -> const std::vector<UiElement>& { return client->elements; });
    shell->step();
  }
  void open() {
    ASSERT_TRUE(ui->click("Espaces"));
    shell->step();
  }
};

TEST_F(WorkspacesMenu, OpenDeleteAndSave) {
  client->rows = {{"Prod", 3}, {"Un nom de quarante-cinq caractères, bien long", 1}};
  open();
  ASSERT_TRUE(ui->find("Ouvrir l'espace Prod"));
  // The registered label keeps the whole name.
  EXPECT_TRUE(ui->find("Ouvrir l'espace Un nom de quarante-cinq caractères, bien long"));
  // Deleting leaves the menu open.
  const Rect row = ui->find("Ouvrir l'espace Prod")->rect;
  ui->click_at(Vec2{row.right + 16, (row.top + row.bottom) / 2});
  ASSERT_EQ(client->actions.size(), 1u);
  EXPECT_EQ(std::get<act::DeleteWorkspace>(client->actions[0]).index, 0u);
  shell->step();
  EXPECT_TRUE(ui->find("Ouvrir l'espace Prod"));
  // A name and Enter saves; a blank name saves nothing.
  ASSERT_TRUE(ui->click("Nom de l'espace", "champ"));
  ui->type_text("   ");
  ui->press_key(Key::Enter);
  EXPECT_EQ(client->actions.size(), 1u);
  EXPECT_FALSE(ui->find("Enregistrer"));  // disabled while blank
  ASSERT_TRUE(ui->click("Nom de l'espace", "champ"));
  ui->type_text("Supervision");
  ui->press_key(Key::Enter);
  ASSERT_EQ(client->actions.size(), 2u);
  // The field's text as typed; the action trims it.
  EXPECT_EQ(std::get<act::SaveWorkspace>(client->actions[1]).name, client->name);
  EXPECT_NE(client->name.find("Supervision"), std::string::npos);
  // Opening one closes the menu.
  ASSERT_TRUE(ui->click("Ouvrir l'espace Prod"));
  ASSERT_EQ(client->actions.size(), 3u);
  EXPECT_EQ(std::get<act::OpenWorkspace>(client->actions[2]).index, 0u);
  shell->step();
  EXPECT_FALSE(ui->find("Ouvrir l'espace Prod"));
}

TEST_F(WorkspacesMenu, NothingToSaveDisablesTheRow) {
  client->can_save = false;
  client->name = "Prod";
  open();
  EXPECT_FALSE(ui->find("Enregistrer"));
  ASSERT_TRUE(ui->click("Nom de l'espace", "champ"));
  ui->press_key(Key::Enter);
  EXPECT_TRUE(client->actions.empty());
}

}  // namespace
}  // namespace calv::testing
