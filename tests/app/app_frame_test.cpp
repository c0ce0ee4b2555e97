// The frame: which branch runs, where its panels go, dispatch right after a panel, the
// theme and zoom, and the screenshot mode's counting.
#include <algorithm>
#include <cmath>

#include "app/app_fixture.hpp"
#include "app/screenshot_env.hpp"
#include "model/demo.hpp"
#include "model/tree_ops.hpp"
#include "theme/palette.hpp"
#include "theme/theme.hpp"
#include "ui/ui_driver.hpp"

namespace calv::testing {
namespace {

using namespace std::chrono_literals;
using Panels = std::vector<std::string>;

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
       [](App& a) { a.data->settings.show_status_bar = false; a.nav_shown = false; }, FrameBranch::Normal,
       Panels{"ribbon", "ribbon_separator", "side_rail", "central"}},
      {"locked: status bar even when hidden by the settings, then the lock screen",
       [](App& a) { a.data->settings.show_status_bar = false; a.data.reset(); }, FrameBranch::Locked,
       Panels{"status_bar", "lock_screen"}},
      {"full screen whose session is gone: no panel this frame", [](App& a) { a.session_fullscreen = true; },
       FrameBranch::Fullscreen, Panels{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    App& a = start();
    shell->step();
    c.set(a);
    shell->step();
    EXPECT_EQ(a.last_branch, c.branch);
    EXPECT_EQ(panels(), c.panels);
    shell.reset();
  }
}

TEST_F(AppFixture, LeavingFullScreenRestoresTheWindowsOwnState) {
  App& a = start();
  shell->step();
  a.session_fullscreen = true;
  a.fullscreen_bar_shown = true;
  a.fullscreen_forced = true;
  a.window_fullscreen = true;
  a.main_view = MainView::of_session(7);
  shell->step();
  EXPECT_FALSE(a.session_fullscreen);
  EXPECT_FALSE(a.fullscreen_bar_shown);
  EXPECT_FALSE(a.fullscreen_forced);
  ASSERT_EQ(shell->count_commands<vc::Fullscreen>(), 1);
  for (const auto& cmd : shell->commands())
    if (auto* f = std::get_if<vc::Fullscreen>(&cmd)) {
      EXPECT_TRUE(f->on);
    }
  shell->step();
  EXPECT_EQ(a.last_branch, FrameBranch::Normal);
}

TEST_F(AppFixture, NormalBranchGeometry) {
  App& a = start();
  shell->step();
  shell->step();
  const auto& r = a.panel_rects;
  const Rect ribbon = r.at("ribbon"), sep = r.at("ribbon_separator"), status = r.at("status_bar"),
             rail = r.at("side_rail"), nav = r.at("nav_panel"), central = r.at("central");
  EXPECT_EQ(ribbon.top, 0);
  EXPECT_GE(ribbon.bottom - ribbon.top, 20);
  EXPECT_EQ(sep.top, ribbon.bottom);
  EXPECT_FLOAT_EQ(sep.bottom - sep.top, 1);
  EXPECT_FLOAT_EQ(status.bottom, 880);
  EXPECT_FLOAT_EQ(status.bottom - status.top, 26);
  EXPECT_FLOAT_EQ(status.right - status.left, 1440);
  EXPECT_EQ(rail.left, 0);
  EXPECT_FLOAT_EQ(rail.right, 50);
  EXPECT_FLOAT_EQ(rail.top, sep.bottom);
  EXPECT_FLOAT_EQ(rail.bottom, status.top);
  EXPECT_FLOAT_EQ(nav.left, 50);
  EXPECT_FLOAT_EQ(nav.right, 350);
  EXPECT_EQ(central.left, nav.right);
  EXPECT_EQ(central.right, 1440);
  EXPECT_EQ(central.top, sep.bottom);
  EXPECT_EQ(central.bottom, status.top);
  // Navigation width outside 220..560 is brought back into it.
  a.nav_width = 900;
  shell->step();
  EXPECT_FLOAT_EQ(a.panel_rects.at("nav_panel").right - a.panel_rects.at("nav_panel").left, 560);
}

TEST_F(AppFixture, NavigationListsEntriesInTreeOrderAndDispatchesAfterThePanel) {
  App& a = start();
  shell->step();
  shell->step();
  std::vector<std::string> names;
  for (const auto& e : a.ui_elements)
    if (e.kind == "résultat") names.push_back(e.label);
  // Root folders in display order, each followed by its children (all roots are open).
  std::vector<std::string> expected;
  const Data& d = *a.data;
  ChildrenIndex idx(d);
  EntryIndex by_id(d.entries);
  std::function<void(std::optional<std::uint64_t>)> walk = [&](std::optional<std::uint64_t> parent) {
    for (std::uint64_t id : idx.children(parent)) {
      const Entry& e = d.entries[*by_id.find(id)];
      expected.push_back(e.name);
      if (e.kind == EntryKind::Folder && a.expanded.count(id)) walk(id);
    }
  };
  walk(std::nullopt);
  EXPECT_EQ(names, expected);
  ASSERT_GE(names.size(), 4u);

  // A click on an entry selects it; the central area drawn after the navigation panel
  // shows it in the same frame.
  UiDriver ui(*shell, [&]() -> const std::vector<UiElement>& { return a.ui_elements; });
  std::string target;
  for (const auto& e : d.entries)
    if (e.name == "Poste de recette") target = e.name;
  if (std::find(names.begin(), names.end(), target) == names.end()) {
    // Its folder is closed: open it by clicking the folder.
    ASSERT_TRUE(ui.click("Recette", "résultat").has_value());
  }
  ASSERT_TRUE(ui.click("Poste de recette", "résultat").has_value());
  ASSERT_TRUE(a.selected.has_value());
  EXPECT_EQ(std::find_if(d.entries.begin(), d.entries.end(), [&](const Entry& e) { return e.id == *a.selected; })->name,
            "Poste de recette");
  // A drag is not a click.
  auto before = a.selected;
  ASSERT_TRUE(ui.drag("Production", Vec2{0, 40}, "résultat").has_value());
  EXPECT_EQ(a.selected, before);
}

TEST_F(AppFixture, ThemeAndZoomFollowTheSettings) {
  App& a = start();
  shell->step();
  EXPECT_EQ(a.applied_dark, std::optional<bool>(true));
  EXPECT_FLOAT_EQ(a.applied_zoom, 1.0f);
  struct Case {
    float scale;
    float zoom;
  };
  for (Case c : {Case{0.5f, 0.7f}, Case{3.0f, 2.0f}, Case{1.25f, 1.25f}, Case{NAN, 1.0f}}) {
    a.data->settings.ui_scale = c.scale;
    shell->step();
    EXPECT_FLOAT_EQ(a.applied_zoom, c.zoom) << c.scale;
    EXPECT_FLOAT_EQ(zoom_factor(), c.zoom) << c.scale;
  }
  a.data->settings.dark = false;
  shell->step();
  EXPECT_EQ(a.applied_dark, std::optional<bool>(false));
  EXPECT_FALSE(theme_is_dark());
  // Locked: dark at zoom 1 whatever the settings said.
  a.data->settings.ui_scale = 1.5f;
  shell->step();
  a.data.reset();
  shell->step();
  EXPECT_TRUE(theme_is_dark());
  EXPECT_FLOAT_EQ(a.applied_zoom, 1.0f);
}

TEST_F(AppFixture, RibbonPeekEndsWithAClickOutsideTheRibbon) {
  App& a = start();
  shell->step();
  a.data->settings.ribbon_collapsed = true;
  a.ribbon_peek = true;
  shell->step();
  EXPECT_TRUE(a.ribbon_peek);
  UiDriver ui(*shell, [&]() -> const std::vector<UiElement>& { return a.ui_elements; });
  ui.click_at(Vec2{a.ribbon_rect.left + 5, a.ribbon_rect.top + 5});
  EXPECT_TRUE(a.ribbon_peek);
  ui.click_at(Vec2{800, 600});
  EXPECT_FALSE(a.ribbon_peek);
}

TEST(ScreenshotEnv, Readings) {
  EXPECT_EQ(parse_shot_frames(std::string("+5")), 5u);
  EXPECT_EQ(parse_shot_frames(std::string("4294967295")), 4294967295u);
  EXPECT_EQ(parse_shot_frames(std::string("4294967296")), std::nullopt);
  EXPECT_EQ(parse_shot_frames(std::string("-1")), std::nullopt);
  EXPECT_EQ(parse_shot_frames(std::string("")), std::nullopt);
  EXPECT_EQ(parse_shot_frames(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_shot_hold(std::string("5")), 5.0);
  EXPECT_EQ(parse_shot_hold(std::string("+0.5")), 0.5);
  EXPECT_EQ(parse_shot_hold(std::string("abc")), std::nullopt);
  EXPECT_EQ(parse_shot_hold(std::string(".")), std::nullopt);
  EXPECT_EQ(shot_settings_page(std::string("security")), 5);
  EXPECT_EQ(shot_settings_page(std::string("autre")), 0);
  EXPECT_EQ(shot_quick_kind(std::string("ssh")), EntryKind::Ssh);
  EXPECT_EQ(shot_quick_kind(std::nullopt), EntryKind::Web);
}

TEST_F(AppFixture, ScreenshotModeCapturesAtFrameFAndCloses) {
  ::setenv("ZV_SHOT_FRAMES", "4", 1);
  ::unsetenv("ZV_SHOT_HOLD");
  ::setenv("ZV_SHOT_VIEW", "view", 1);
  auto path = dir / "sous" / "dossier" / "shot.png";
  App& a = start(AppStart{path.string(), false});
  shell->step();
  EXPECT_EQ(a.ribbon_tab, 1);
  EXPECT_EQ(a.shot_frame, 2u);
  while (shell->screenshots_requested() == 0 && shell->frame_count() < 10) shell->step();
  EXPECT_EQ(a.shot_frame, 4u);
  RgbaImage img;
  img.width = 2;
  img.height = 2;
  img.pixels.assign(16, 10);
  shell->supply_screenshot(img);
  shell->step();
  shell->step();
  EXPECT_TRUE(shell->exited());
  std::string png = read_file(path);
  ASSERT_GE(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  ::unsetenv("ZV_SHOT_FRAMES");
  ::unsetenv("ZV_SHOT_VIEW");
}

}  // namespace
}  // namespace calv::testing

namespace calv::testing {
namespace {

TEST_F(AppFixture, FontsAreDrawnAgainBetweenFramesWhenTheZoomChanges) {
  std::vector<float> installs;
  shell = std::make_unique<HeadlessShell>(HeadlessOptions{}, [&](ShellCreateContext& cc) {
    AppEnv env = env_for(folder(), clock);
    env.install_fonts = [&](ImGuiContext*, float raster) { installs.push_back(raster); };
    auto a = std::make_unique<App>(cc, AppStart{}, env);
    app = a.get();
    return a;
  });
  EXPECT_EQ(installs, std::vector<float>{1.0f});
  shell->step();
  shell->step();
  EXPECT_EQ(installs.size(), 1u);  // zoom 1 on a display of one pixel per point
  app->data->settings.ui_scale = 1.5f;
  shell->step();
  shell->step();
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_FLOAT_EQ(installs[1], 1.5f);
  shell->step();
  EXPECT_EQ(installs.size(), 2u);
}


// The AI's virtual pointer enters through the raw-input hook, one batch per frame, into
// the same input the person's events use: its click selects an entry as a person's would.
TEST_F(AppFixture, AiInputBatchesDriveTheWindowOneFrameEach) {
  App& a = start();
  shell->step();
  shell->step();
  const UiElement* row = nullptr;
  for (const auto& e : a.ui_elements)
    if (e.label == "Passerelle Linux" && e.kind == "résultat") row = &e;
  ASSERT_NE(row, nullptr);
  Vec2 at = row->rect.center();
  auto batch = [](std::vector<InputEvent> events) {
    AiInputItem item;
    item.events = std::move(events);
    return item;
  };
  ev::PointerButtonEvent press{PointerButton::Primary, true, at, 0, {}};
  ev::PointerButtonEvent release{PointerButton::Primary, false, at, 0, {}};
  AiInputItem to_session;
  to_session.for_session = true;
  to_session.session = 42;  // no such session: dropped, and the batch behind it still runs
  to_session.bytes = "ls\n";
  a.ai_input.push_back(to_session);
  a.ai_input.push_back(batch({ev::PointerMoved{at}, press}));
  a.ai_input.push_back(batch({release}));

  shell->step();
  EXPECT_TRUE(a.ai_frame);
  EXPECT_TRUE(shell->last_input().from_ai);
  EXPECT_EQ(a.ai_input.size(), 1u);
  EXPECT_FALSE(a.selected.has_value() &&
               std::find_if(a.data->entries.begin(), a.data->entries.end(), [&](const Entry& e) {
                 return e.id == *a.selected && e.name == "Passerelle Linux";
               }) != a.data->entries.end());
  EXPECT_TRUE(shell->frame_due());  // the rest of the queue asks for the next frame at once

  shell->step();
  EXPECT_TRUE(a.ai_input.empty());
  ASSERT_TRUE(a.selected.has_value());
  auto sel = std::find_if(a.data->entries.begin(), a.data->entries.end(),
                          [&](const Entry& e) { return e.id == *a.selected; });
  EXPECT_EQ(sel->name, "Passerelle Linux");

  shell->step();  // nothing queued: a person's frame again
  EXPECT_FALSE(a.ai_frame);
  EXPECT_FALSE(shell->last_input().from_ai);
}

}  // namespace
}  // namespace calv::testing
