// The band under an ended terminal: its buttons, clicked where they lie over the terminal
// view, do what they say.
#include "app/workspace/workspace_fixture.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

struct EndedBand : WorkspaceFixture {
  std::unique_ptr<UiDriver> ui;
  std::vector<Action> seen;

  // A shown shell session whose command has ended.
  Session& ended_shell() {
    started();
    ui = app_driver();
    Session& s = add_shell(entry_id(0), "coquille", "exit 3");
    show(s.id);
    EXPECT_TRUE(run_until_ended(s));
    shell->step();
    shell->step();
    // Every action is seen here and none is carried out.
    app->observe_action = [this](const Action& a) {
      seen.push_back(a);
      return false;
    };
    return s;
  }

  // The band's control of this label: the lowest one, since the session bar at the top
  // has a "Reconnecter" of its own.
  std::optional<UiElement> in_band(std::string_view label) const {
    std::optional<UiElement> best;
    for (const auto& e : app->drawn.ui_elements)
      if (e.label == label && e.kind == "bouton" && (!best || e.rect.top > best->rect.top)) best = e;
    return best;
  }
};

TEST_F(EndedBand, ItsButtonsTakeTheirClicks) {
  Session& s = ended_shell();
  const Rect view = app->mosaic.session_rects.at(s.id);
  struct Case {
    const char* label;
    std::function<bool(const Action&)> expected;
  };
  const std::uint64_t id = s.id;
  const std::vector<Case> cases = {
      {"Reconnecter",
       [id](const Action& a) {
         const auto* r = std::get_if<act::ReopenSession>(&a);
         return r && r->session == id;
       }},
      {"Fermer l'onglet",
       [id](const Action& a) {
         const auto* c = std::get_if<act::CloseTab>(&a);
         return c && c->view == MainView::of_session(id);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<UiElement> button = in_band(c.label);
    ASSERT_TRUE(button);
    // The button lies in the band at the bottom of the terminal's rectangle.
    EXPECT_GT(button->rect.top, view.bottom - 46);
    EXPECT_LE(button->rect.bottom, view.bottom);
    seen.clear();
    ui->click_at(button->rect.center());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(c.expected(seen.front()));
  }
}

}  // namespace
}  // namespace calv::testing
