// The ribbon's "Disposition" group in the App: the "Mosaïque" popup holds the mosaic menu and
// applies a preset, the "Espaces" popup saves and deletes workspaces, "Une seule" leaves a
// grid, and the settings, whose window is not built yet, are nowhere offered as working.
#include "app/workspace/workspace_fixture.hpp"

namespace calv::testing {
namespace {

struct RibbonMenus : WorkspaceFixture {
  std::unique_ptr<UiDriver> ui;
  std::uint64_t s1 = 0, s2 = 0;

  App& begin_with_two_sessions() {
    App& a = started();
    ui = app_driver();
    s1 = add_session(entry_id(0)).id;
    s2 = add_session(entry_id(1)).id;
    show(s1);
    shell->step();
    EXPECT_TRUE(ui->click("Affichage"));
    shell->step();
    return a;
  }
  // A control of the ribbon (the panes below may hold one of the same name).
  std::optional<UiElement> in_ribbon(std::string_view label, std::string_view kind) const {
    const Rect r = app->ribbon.ribbon_rect;
    std::optional<UiElement> found;
    for (const UiElement& e : app->drawn.ui_elements)
      if (e.label == label && e.kind == kind && r.contains(e.rect.center())) found = e;
    return found;
  }
  void click_in_ribbon(std::string_view label, std::string_view kind = "bouton") {
    std::optional<UiElement> e = in_ribbon(label, kind);
    ASSERT_TRUE(e.has_value()) << label;
    ui->click_at(e->rect.center());
  }
  void pause() {
    for (int i = 0; i < 30; ++i) shell->step();
  }
};

TEST_F(RibbonMenus, MosaicPopupAppliesAPresetAndUneSeuleLeavesTheGrid) {
  App& a = begin_with_two_sessions();
  EXPECT_TRUE(in_ribbon("Quitter la mosaïque", "zone")) << "no mosaic yet: \"Une seule\" is disabled";
  click_in_ribbon("Mosaïque");
  shell->step();
  for (const char* preset : {"Côte à côte", "L'une au-dessus de l'autre", "Trois colonnes", "Grille 2 × 2",
                             "Principale + 2"})
    EXPECT_TRUE(ui->find(preset, "menu")) << preset;
  ASSERT_TRUE(ui->click("Trois colonnes", "menu"));
  ASSERT_TRUE(a.mosaic.layout.has_value());
  EXPECT_EQ(leaves().size(), 3u);
  shell->step();
  EXPECT_FALSE(ui->find("Trois colonnes", "menu")) << "the menu closes on its click";

  // The "Grille" tile: a 2 × 2 grid, and then "Une seule" is offered and leaves it.
  pause();
  click_in_ribbon("Grille");
  ASSERT_TRUE(a.mosaic.layout.has_value());
  EXPECT_EQ(leaves().size(), 4u);
  shell->step();
  ASSERT_TRUE(in_ribbon("Quitter la mosaïque", "bouton")) << "\"Une seule\" is enabled in a 2 × 2 grid";
  click_in_ribbon("Quitter la mosaïque");
  EXPECT_FALSE(a.mosaic.layout.has_value());
  shell->step();
  EXPECT_TRUE(in_ribbon("Quitter la mosaïque", "zone"));
}

TEST_F(RibbonMenus, EspacesPopupSavesAndDeletesAWorkspace) {
  App& a = begin_with_two_sessions();
  click_in_ribbon("Espaces de travail");
  shell->step();
  ASSERT_TRUE(ui->click("Nom de l'espace", "champ"));
  ui->type_text("Supervision prod");
  shell->step();
  ASSERT_TRUE(ui->click("Enregistrer"));
  ASSERT_EQ(a.doc.data->workspaces.size(), 1u);
  EXPECT_EQ(a.doc.data->workspaces[0].name, "Supervision prod");
  EXPECT_EQ(a.doc.data->workspaces[0].tabs.size(), 2u);
  EXPECT_TRUE(a.mosaic.workspace_name.empty()) << "the field is emptied after the save";
  shell->step();
  // The menu stays open and lists the new workspace; its trash button deletes it.
  const std::optional<UiElement> row = ui->find("Ouvrir l'espace Supervision prod");
  ASSERT_TRUE(row.has_value());
  pause();
  ui->click_at(Vec2{row->rect.right + 16, row->rect.center().y});
  EXPECT_TRUE(a.doc.data->workspaces.empty());
  shell->step();
  EXPECT_FALSE(ui->find("Ouvrir l'espace Supervision prod"));
  EXPECT_TRUE(ui->find("Nom de l'espace", "champ")) << "deleting leaves the menu open";
  // Saved to the data file by the housekeeping.
  settle_saves(a, *shell);
  ASSERT_TRUE(read_back(data_file()).has_value());
  EXPECT_TRUE(read_back(data_file())->workspaces.empty());
}

TEST_F(RibbonMenus, SettingsOpenFromTheRibbonTheFileMenuAndThePalette) {
  App& a = started();
  ui = app_driver();
  ASSERT_TRUE(ui->click("Outils"));
  shell->step();
  ASSERT_TRUE(in_ribbon("Paramètres", "bouton"));
  click_in_ribbon("Paramètres");
  shell->step();
  EXPECT_TRUE(a.settings_window.open);
  EXPECT_TRUE(ui->find("Apparence", "bouton")) << "the window shows its categories";
  a.settings_window.open = false;
  shell->step();
  // The File menu's row.
  ASSERT_TRUE(ui->click("Fichier"));
  shell->step();
  ASSERT_TRUE(ui->click("Paramètres…"));
  shell->step();
  EXPECT_TRUE(a.settings_window.open);
  a.settings_window.open = false;
  shell->step();
  // The palette lists it.
  a.open_command_palette();
  a.command_palette.palette_query = "parametres";
  shell->step();
  shell->step();
  ASSERT_TRUE(ui->click("Paramètres", "résultat"));
  shell->step();
  EXPECT_TRUE(a.settings_window.open);
}

}  // namespace
}  // namespace calv::testing
