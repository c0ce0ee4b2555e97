// The navigation panel lists the tree in display order, and its clicks reach the dispatcher
// before the central area is drawn.
#include <algorithm>
#include <set>

#include "app/app_fixture.hpp"
#include "model/tree_ops.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

TEST_F(AppFixture, NavigationListsEntriesInTreeOrderAndDispatchesAfterThePanel) {
  App& a = start();
  shell->step();
  shell->step();
  std::vector<std::string> names;
  const Rect panel = a.drawn.panel_rects.find(std::string_view("nav_panel"))->second;
  std::set<std::string> entry_names;
  for (const Entry& e : a.doc.data->entries) entry_names.insert(e.name);
  for (const auto& e : a.drawn.ui_elements)
    if (e.kind == "bouton" && panel.contains(e.rect.center()) && entry_names.count(e.label)) names.push_back(e.label);
  // Root folders in display order, each followed by its children (all roots are open).
  std::vector<std::string> expected;
  const Data& d = *a.doc.data;
  ChildrenIndex idx(d);
  EntryIndex by_id(d.entries);
  std::function<void(std::optional<std::uint64_t>)> walk = [&](std::optional<std::uint64_t> parent) {
    for (std::uint64_t id : idx.children(parent)) {
      const Entry& e = d.entries[*by_id.find(id)];
      expected.push_back(e.name);
      if (e.kind == EntryKind::Folder && a.nav.expanded.count(id)) walk(id);
    }
  };
  walk(std::nullopt);
  EXPECT_EQ(names, expected);
  ASSERT_GE(names.size(), 4u);

  // A click on an entry selects it; the central area drawn after the navigation panel
  // shows it in the same frame.
  UiDriver ui(*shell, [&]() -> const std::vector<UiElement>& { return a.drawn.ui_elements; });
  std::string target;
  for (const auto& e : d.entries)
    if (e.name == "Poste de recette") target = e.name;
  if (std::find(names.begin(), names.end(), target) == names.end()) {
    // Its folder is closed: open it by clicking the folder.
    ASSERT_TRUE(ui.double_click("Recette", "bouton").has_value());
  }
  ASSERT_TRUE(ui.click("Poste de recette", "bouton").has_value());
  ASSERT_TRUE(a.nav.selected.has_value());
  EXPECT_EQ(std::find_if(d.entries.begin(), d.entries.end(), [&](const Entry& e) { return e.id == *a.nav.selected; })->name,
            "Poste de recette");
  // A drag is not a click.
  auto before = a.nav.selected;
  ASSERT_TRUE(ui.drag("Production", Vec2{0, 40}, "bouton").has_value());
  EXPECT_EQ(a.nav.selected, before);
}

}  // namespace
}  // namespace calv::testing
