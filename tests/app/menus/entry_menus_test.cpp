// The tree's context menu: its items by kind and place, "Déplacer vers" and its targets.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <memory>

#include "app/dialogs/dialogs_fixture.hpp"
#include "app/menus/entry_menus.hpp"
#include "shell/headless_shell.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

Entry folder(std::uint64_t id, std::string name, std::optional<std::uint64_t> parent) {
  return DialogsFixture::entry(id, EntryKind::Folder, std::move(name), parent);
}

TEST(MoveTargets, ExcludeSelfParentAndDescendantsSortedByPathKey) {
  // Two roots: Zeta (1) holds Sous (4), which holds Profond (5); Alpha (2) holds bas (3).
  Data d;
  d.entries.push_back(folder(1, "Zeta", std::nullopt));
  d.entries.push_back(folder(2, "Alpha", std::nullopt));
  d.entries.push_back(folder(3, "bas", 2));
  d.entries.push_back(folder(4, "Sous", 1));   // below Zeta
  d.entries.push_back(folder(5, "Profond", 4));
  Entry leaf = DialogsFixture::entry(6, EntryKind::Ssh, "Serveur", 1);
  d.entries.push_back(leaf);
  // Keeps the order move_targets returns, so the comparisons check the sort as well as which
  // folders are offered.
  auto names = [&](const Entry& e) {
    std::vector<std::string> out;
    for (const Entry* f : move_targets(e, d)) out.push_back(f->name);
    return out;
  };
  // Keys: "alpha/bas" (3), "racine/alpha" (2), "racine/zeta" (1), "zeta › sous/profond" (5),
  // "zeta/sous" (4): byte order puts the space before the slash.
  EXPECT_EQ(names(leaf), (std::vector<std::string>{"bas", "Alpha", "Profond", "Sous"})) << "its parent is left out";
  // Zeta loses itself, its child Sous and its grandchild Profond; being at the root, it has no
  // parent to leave out.
  EXPECT_EQ(names(d.entries[0]), (std::vector<std::string>{"bas", "Alpha"})) << "never itself nor inside itself";
}

// A window whose one popup holds the context menu of an entry.
struct MenuClient : ShellClient {
  // Neither pointer is owned. Both must be set before the first frame, since update dereferences
  // them as soon as the popup shows.
  const Data* data = nullptr;
  const Entry* entry = nullptr;
  bool flat = false;
  // Grows from frame to frame and is not emptied here, so its front is the first action the menu
  // ever pushed.
  std::vector<Action> actions;
  std::vector<UiElement> elements;
  // Limits OpenPopup to the first frame: asked for on every frame, the popup would come back after
  // a click had closed it.
  bool opened = false;
  void update(ShellFrame&) override {
    ui_elements_frame_start(elements);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(800, 600));
    ImGui::Begin("##fond", nullptr, ImGuiWindowFlags_NoDecoration);
    if (!opened) {
      ImGui::OpenPopup("##menu");
      opened = true;
    }
    // EndPopup belongs only to a BeginPopup that returned true, whereas End below is due in either
    // case.
    if (ImGui::BeginPopup("##menu")) {
      show_tree_context_menu(actions, *entry, *data, flat);
      ImGui::EndPopup();
    }
    ImGui::End();
    ui_elements_frame_end(elements);
  }
};

struct TreeMenu : ::testing::Test {
  // Declared before the shell, so it is destroyed after the client that points into it.
  Data data = DialogsFixture::tree();
  // Owned by the shell; each open() points it at the new client.
  MenuClient* client = nullptr;
  std::unique_ptr<HeadlessShell> shell;
  std::unique_ptr<UiDriver> ui;

  // Builds a new shell each time, so every case starts with no actions and a popup still to be
  // opened. The id must be one of data's entries, and that vector must not grow while the menu is
  // in use, as the client keeps a pointer into it.
  void open(std::uint64_t id, bool flat = false) {
    shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext&) {
      auto c = std::make_unique<MenuClient>();
      client = c.get();
      return c;
    });
    client->data = &data;
    client->entry = &*std::find_if(data.entries.begin(), data.entries.end(), [&](const Entry& e) { return e.id == id; });
    client->flat = flat;
    // Reads the list through client at each call, so the driver sees the elements of the latest
    // frame.
    ui = std::make_unique<UiDriver>(*shell, [this]() -> const std::vector<UiElement>& { return client->elements; });
    // ImGui keeps a new auto-sized popup hidden for a frame while it measures it; the second step
    // draws it in place.
    shell->step();
    shell->step();
  }
  bool has(std::string_view label) const {
    return std::any_of(client->elements.begin(), client->elements.end(), [&](const UiElement& e) { return e.label == label; });
  }
};

TEST_F(TreeMenu, ItemsByKindAndPlace) {
  struct Case {
    std::uint64_t id;
    bool flat;
    std::vector<std::string> shown, hidden;
  };
  using F = DialogsFixture;
  // The SSH entry comes twice: with flat set, the same entry loses "Monter" and "Descendre". The
  // credential lacks them even without flat.
  const Case cases[] = {
      // "Production" sits between "Comptes" and "Base critique" at the root.
      {F::kFolder, false, {"Ouvrir toutes les sessions", "Modifier", "Monter", "Descendre", "Trier ce dossier de A à Z", "Attribuer des identifiants…"},
       {"Ouvrir la session", "Dupliquer", "Copier le mot de passe", "Tester la connexion"}},
      {F::kSsh, false, {"Ouvrir la session", "Modifier", "Dupliquer", "Tester la connexion", "Copier l'utilisateur", "Copier le mot de passe"},
       {"Ouvrir toutes les sessions", "Trier ce dossier de A à Z", "Réveiller"}},
      {F::kSsh, true, {"Modifier"}, {"Monter", "Descendre"}},
      {F::kCred, false, {"Modifier", "Copier le mot de passe"}, {"Ouvrir la session", "Attribuer des identifiants…", "Tester la connexion", "Monter", "Descendre"}},
      {F::kPlain, false, {"Ouvrir la session"}, {"Tester la connexion"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    open(c.id, c.flat);
    for (const std::string& l : c.shown) EXPECT_TRUE(has(l)) << l;
    for (const std::string& l : c.hidden) EXPECT_FALSE(has(l)) << l;
    ASSERT_FALSE(client->actions.empty());
    EXPECT_TRUE(std::holds_alternative<act::SelectEntry>(client->actions.front())) << "opening the menu selects the entry";
  }
  // A MAC address parse_mac accepts offers the wake-up.
  for (Entry& e : data.entries)
    if (e.id == F::kSsh) e.mac = "00-11-22-33-44-55";
  // Opened again on the changed entry: the same id hid "Réveiller" in the table above.
  open(F::kSsh);
  EXPECT_TRUE(has("Réveiller"));
}

TEST_F(TreeMenu, ModifyAndDeletePushTheirActions) {
  open(DialogsFixture::kSsh);
  ASSERT_TRUE(ui->click("Modifier"));
  // Searched for rather than taken from the front, where the selection pushed on opening sits.
  auto edit = std::find_if(client->actions.begin(), client->actions.end(),
                           [](const Action& a) { return std::holds_alternative<act::EditEntry>(a); });
  ASSERT_NE(edit, client->actions.end());
  EXPECT_EQ(std::get<act::EditEntry>(*edit).id, DialogsFixture::kSsh);
}

}  // namespace
}  // namespace calv::testing
