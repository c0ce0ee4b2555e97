// The frame: which branch runs, where its panels go, and the end of the full-screen mode.
#include "app/app_fixture.hpp"

namespace calv::testing {
namespace {

using Panels = std::vector<std::string>;

// Each case starts a fresh window, draws one ordinary frame, changes the state and checks the
// branch and panels of the very next frame. The panels are compared as a list, so their order
// counts as well as their presence.
TEST_F(AppFixture, BranchTable) {
  struct Case {
    const char* name;
    std::function<void(App&)> set;
    FrameBranch branch;
    Panels panels;
  };
  const std::vector<Case> cases = {
      {"normal", [](App&) {}, FrameBranch::Normal,
       Panels{"ribbon", "ribbon_separator", "status_bar", "side_rail", "nav_panel", "central"}},
      {"normal without status bar nor navigation",
       [](App& a) { a.doc.data->settings.show_status_bar = false; a.nav.nav_shown = false; }, FrameBranch::Normal,
       Panels{"ribbon", "ribbon_separator", "side_rail", "central"}},
      {"locked: status bar even when hidden by the settings, then the lock screen",
       [](App& a) { a.doc.data->settings.show_status_bar = false; a.doc.data.reset(); }, FrameBranch::Locked,
       Panels{"status_bar", "lock_screen"}},
      {"full screen whose session is gone: no panel this frame", [](App& a) { a.sessions.session_fullscreen = true; },
       FrameBranch::Fullscreen, Panels{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App& a = start();
    shell->step();
    c.set(a);
    shell->step();
    EXPECT_EQ(a.drawn.last_branch, c.branch);
    EXPECT_EQ(panels(), c.panels);
    // Destroys the App before the next case starts. `start` builds the new window before letting
    // go of the old one, and a second App on the same folder would find the file locked and open
    // read-only.
    shell.reset();
  }
}

TEST_F(AppFixture, LeavingFullScreenRestoresTheWindowsOwnState) {
  App& a = start();
  shell->step();
  a.sessions.session_fullscreen = true;
  a.sessions.fullscreen_bar_shown = true;
  // The window was already full screen by itself before the session took over, which is why the
  // command expected below turns full screen on, not off.
  a.sessions.window_fullscreen = true;
  // No session 7 exists, so the next frame has to leave the session's full screen.
  a.nav.main_view = MainView::of_session(7);
  shell->step();
  EXPECT_FALSE(a.sessions.session_fullscreen);
  EXPECT_FALSE(a.sessions.fullscreen_bar_shown);
  ASSERT_EQ(shell->count_commands<vc::Fullscreen>(), 1);
  for (const auto& cmd : shell->commands())
    if (auto* f = std::get_if<vc::Fullscreen>(&cmd)) {
      EXPECT_TRUE(f->on);
    }
  // The frame that leaves full screen draws no panel; the normal branch returns one frame later.
  shell->step();
  EXPECT_EQ(a.drawn.last_branch, FrameBranch::Normal);
}

TEST_F(AppFixture, NormalBranchGeometry) {
  App& a = start();
  shell->step();
  shell->step();
  const auto& r = a.drawn.panel_rects;
  // Copies of the rectangles, so the later frame with another width cannot change them.
  const Rect ribbon = r.at("ribbon"), sep = r.at("ribbon_separator"), status = r.at("status_bar"),
             rail = r.at("side_rail"), nav = r.at("nav_panel"), central = r.at("central");
  EXPECT_EQ(ribbon.top, 0);
  EXPECT_GE(ribbon.bottom - ribbon.top, 20);
  EXPECT_EQ(sep.top, ribbon.bottom);
  EXPECT_FLOAT_EQ(sep.bottom - sep.top, 1);
  // The headless window is 1440 by 880, so a bar 26 high occupies 854 to 880 and the panels above
  // it stop at 854.
  EXPECT_FLOAT_EQ(status.bottom, 880);
  EXPECT_FLOAT_EQ(status.bottom - status.top, 26);
  EXPECT_FLOAT_EQ(status.right - status.left, 1440);
  EXPECT_EQ(rail.left, 0);
  EXPECT_FLOAT_EQ(rail.right, 50);
  EXPECT_FLOAT_EQ(rail.top, sep.bottom);
  EXPECT_FLOAT_EQ(rail.bottom, status.top);
  EXPECT_FLOAT_EQ(nav.left, 50);
  EXPECT_FLOAT_EQ(nav.right, 350);
  // Neighbours share their edge exactly, without gap or overlap: the central panel runs from 350
  // to 1440, 1090 wide.
  EXPECT_EQ(central.left, nav.right);
  EXPECT_EQ(central.right, 1440);
  EXPECT_EQ(central.top, sep.bottom);
  EXPECT_EQ(central.bottom, status.top);
  // Navigation width outside 220..560 is brought back into it.
  a.nav.nav_width = 900;
  shell->step();
  // The 900 asked for is cut to the upper bound, so the panel now spans 50 to 610.
  EXPECT_FLOAT_EQ(a.drawn.panel_rects.at("nav_panel").right - a.drawn.panel_rects.at("nav_panel").left, 560);
}

}  // namespace
}  // namespace calv::testing
