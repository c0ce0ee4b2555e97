// The screenshot demonstration mode: its environment readings, its start on demonstration
// data, and the capture at frame F.
#include "app/app_fixture.hpp"
#include "app/screenshot/screenshot_env.hpp"

namespace calv::testing {
namespace {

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
  EXPECT_EQ(a.nav.ribbon_tab, 1);
  EXPECT_EQ(a.shot.shot_frame, 2u);
  while (shell->screenshots_requested() == 0 && shell->frame_count() < 10) shell->step();
  EXPECT_EQ(a.shot.shot_frame, 4u);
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

TEST_F(AppFixture, ScreenshotModeUsesDemoDataWithoutTouchingTheFolder) {
  App& a = start(AppStart{std::string((dir / "shot.png").string()), true});
  ASSERT_TRUE(a.doc.data.has_value());
  EXPECT_FALSE(a.doc.store.path().has_value());
  EXPECT_FALSE(a.ai.ai_enabled);  // --ai in screenshot mode does not start AI control
  EXPECT_FALSE(a.window.reopen_pending);
  ASSERT_TRUE(a.nav.selected.has_value());
  EXPECT_EQ(a.sessions.reachability.at(*a.nav.selected).state, Reachability::State::Reachable);
  EXPECT_EQ(a.sessions.reachability.at(*a.nav.selected).millis, 12u);
  for (const auto& e : a.doc.data->entries) {
    if (e.kind == EntryKind::Folder) {
      EXPECT_TRUE(a.nav.expanded.count(e.id)) << e.name;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

// The page "assign" opens the assignment dialog on the demonstration data's selection.
TEST_F(AppFixture, ScreenshotModeAssignPageOpensTheDialog) {
  ::setenv("ZV_SHOT_VIEW", "assign", 1);
  App& a = start(AppStart{std::string((dir / "shot.png").string()), false});
  shell->step();
  ::unsetenv("ZV_SHOT_VIEW");
  ASSERT_TRUE(a.dialogs.assign);
  ASSERT_TRUE(a.nav.selected);
  EXPECT_TRUE(a.dialogs.assign->checked.contains(*a.nav.selected));
  shell->step();
  bool drawn = false;
  for (const auto& e : a.drawn.ui_elements) drawn = drawn || e.label == "Fermer Attribuer des identifiants";
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace calv::testing
